// The sysop's desk under /desk/ on the HTTP port, through the listener as a browser reaches
// it: the log-in, the session cookie, and every request that must be refused with nothing done.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "tests/http_client.h"
#include "tests/listener_fixture.h"

namespace {

// Drives the desk over HTTP against a listener with two nodes, and judges each request by its
// answer and also by the log, the session file and the user files it leaves behind. A test calls
// startDesk first, then logs in for a session token, and reads the CSRF token from the desk's
// page, since a POST that changes something needs both along with the right Origin. The helpers
// build requests by hand, so a test can leave out or falsify any one of these parts. Telnet
// callers join where the desk must act on a live call or show it.
class DeskE2eTest : public ListenerFixture {
 protected:
  void SetUp() override {
    makeBbs("bbshost-desk");
    httpPort = FreePort();
    ASSERT_GT(httpPort, 0);
    page = root + "/web";
    std::filesystem::create_directories(page + "/assets");
    std::ofstream(page + "/index.html") << "<!doctype html><title>{{BBS_NAME}}</title>\n";
  }
  void TearDown() override {
    // A test that stopped before startDesk has no listener to end. The check is an EXPECT, so the
    // base class's TearDown still runs when the listener's exit status is not 0.
    if (listener > 0) {
      EXPECT_EQ(stopListener(), 0);
    }
    ListenerFixture::TearDown();
  }
  // Options in more come after the fixed ones; BehindTlsTheCookieIsSecure adds --http-origin this
  // way.
  void startDesk(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--port", std::to_string(port), "--http-port", std::to_string(httpPort), "--http-page", page, "--nodes", "1-2"};
    args.insert(args.end(), more.begin(), more.end());
    startListener(args);
  }
  std::string ownOrigin() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
  // An empty cookie or origin leaves its header out altogether, which is how the tests make a
  // request with no session or from no origin. The body's type and length are sent for POST alone,
  // so a GET should be given no body.
  HttpAnswer request(const std::string& method, const std::string& path, const std::string& cookie,
                     const std::string& origin, const std::string& body = "") const {
    std::string text =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(httpPort) + "\r\nConnection: close\r\n";
    if (!cookie.empty()) text += "Cookie: bbsdesk=" + cookie + "\r\n";
    if (!origin.empty()) text += "Origin: " + origin + "\r\n";
    if (method == "POST")
      text +=
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return Http(httpPort, text + "\r\n" + body);
  }
  // The session cookie's value after a log-in; empty when it was refused.
  std::string logInAs(const std::string& name, const std::string& password, std::string origin = "") {
    // An empty origin means the desk's own here, not a missing header; a log-in without an Origin
    // has to go through request directly.
    if (origin.empty()) origin = ownOrigin();
    std::string form = "name=";
    for (char ch : name) form += ch == ' ' ? '+' : ch;
    const HttpAnswer a = request("POST", "/desk/login", "", origin, form + "&password=" + password);
    const std::string cookie = HeaderOf(a.head, "set-cookie");
    if (a.status != 303 || cookie.rfind("bbsdesk=", 0) != 0) return "";
    // 8 is the length of "bbsdesk=". From "bbsdesk=ab12; HttpOnly" the semicolon is at 12, so 12 -
    // 8 = 4 characters are taken: "ab12".
    return cookie.substr(8, cookie.find(';') - 8);
  }
  // The CSRF token the desk's forms carry for the session.
  std::string csrfOf(const std::string& cookie) const {
    // The token is cut out of the page's hidden field, from the end of mark to the next quote. The
    // result is empty when the page shows no such field, so callers that depend on it check for
    // that first.
    const std::string body = request("GET", "/desk/", cookie, "").body;
    const std::string mark = "name=\"csrf\" value=\"";
    const size_t at = body.find(mark);
    return at == std::string::npos ? ""
                                   : body.substr(at + mark.size(), body.find('"', at + mark.size()) - at - mark.size());
  }
  // The log is polled for about 5 seconds (100 times 50 ms), as its line may land after the HTTP
  // answer does. The whole log is searched each time, so a line from an earlier step of the same
  // test matches too.
  bool logSays(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (ReadAll(dir + "/bbshost.log").find(text) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  // The size of the session file in bytes, not a count of sessions; 0 when there is no file. It
  // serves only to be compared before and after a request.
  size_t sessions() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir + "/RUN/DESK.SES", ec);
    return ec ? 0 : static_cast<size_t>(size);
  }
  // A record of the demo whose attributes have mask set (or clear): its number.
  int recordWith(uint32_t mask, bool set) const {
    bbshost::UserFile users(dir + "/Users.Bbs");
    UserRecord u{};
    // Records without a password are passed over, because the refusal cases log in with the
    // record's own password. The search ends at the first number that cannot be read, and -1 then
    // fails the caller's ASSERT_GT.
    for (int n = 1; users.read(n, u); ++n)
      if (((u.attributes & mask) != 0) == set && u.password[0]) return n;
    return -1;
  }

  int httpPort = 0;
  std::string page;
};

TEST_F(DeskE2eTest, TheSysopLogsInAndOff) {
  startDesk();
  const HttpAnswer form = request("GET", "/desk/login", "", "");
  ASSERT_EQ(form.status, 200) << form.head;
  EXPECT_NE(form.body.find("name=\"password\" type=\"password\""), std::string::npos) << form.body;
  EXPECT_NE(form.body.find("name=\"viewport\""), std::string::npos) << "readable on a phone";

  const HttpAnswer in = request("POST", "/desk/login", "", ownOrigin(), "name=Sam+Sysop&password=demo");
  ASSERT_EQ(in.status, 303) << in.head << in.body;
  EXPECT_EQ(HeaderOf(in.head, "location"), "/desk/");
  const std::string setCookie = HeaderOf(in.head, "set-cookie");
  EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos) << setCookie;
  // A browser does not send a Secure cookie back over plain http, so with that attribute here the
  // sysop would be asked to log in again on every page.
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos) << "plain http: " << setCookie;
  const std::string token = setCookie.substr(8, setCookie.find(';') - 8);
  ASSERT_EQ(token.size(), 32u) << "128 bits in hex: " << setCookie;
  EXPECT_TRUE(logSays("desk: log-in of Sam Sysop (record 1)"));

  // The session is kept where every connection's process finds it, for the owner alone, and
  // without the token itself.
  struct stat st {};
  ASSERT_EQ(stat((dir + "/RUN/DESK.SES").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Someone who reads the file must not find a value there that can be sent as a cookie.
  EXPECT_EQ(ReadAll(dir + "/RUN/DESK.SES").find(token), std::string::npos);

  const HttpAnswer who = request("GET", "/desk/", token, "");
  ASSERT_EQ(who.status, 200) << who.head;
  EXPECT_NE(who.body.find("<h1>Who is on line</h1>"), std::string::npos) << who.body;
  EXPECT_NE(who.body.find("Log off"), std::string::npos) << who.body;

  const std::string csrf = csrfOf(token);
  ASSERT_EQ(csrf.size(), 32u);
  const HttpAnswer off = request("POST", "/desk/logoff", token, ownOrigin(), "csrf=" + csrf);
  EXPECT_EQ(off.status, 303) << off.head;
  EXPECT_EQ(HeaderOf(off.head, "location"), "/desk/login");
  EXPECT_NE(HeaderOf(off.head, "set-cookie").find("Max-Age=0"), std::string::npos) << off.head;
  // The old token is sent again on purpose: Max-Age=0 only makes the browser forget the cookie,
  // while this shows that the desk itself no longer accepts it.
  const HttpAnswer after = request("GET", "/desk/", token, "");
  EXPECT_EQ(after.status, 303) << "the session ended with the log-off";
  EXPECT_EQ(HeaderOf(after.head, "location"), "/desk/login");
}

// Every way in that must fail, each refused with nothing written: no user record or history
// line changed, no session made, none ended.
TEST_F(DeskE2eTest, EachRefusalWritesNothing) {
  startDesk();
  const int below = recordWith(USER_ATTR_DELETED, false), deleted = recordWith(USER_ATTR_DELETED, true);
  ASSERT_GT(below, 0);
  ASSERT_GT(deleted, 0);
  const UserRecord belowUser = storedUser(below), deletedUser = storedUser(deleted);
  // At level 100 or above the log-in with the right password would succeed, and the first case
  // would test nothing.
  ASSERT_LT(belowUser.level, 100) << "the demo's sysop level is 100";
  const std::string belowName = belowUser.name, deletedName = deletedUser.name;

  // The stale token comes from a real session that was logged off, so it was once valid. The live
  // session is opened afterwards and must outlast every case below.
  const std::string stale = logInAs("Sam Sysop", "demo");
  ASSERT_FALSE(stale.empty());
  ASSERT_EQ(request("POST", "/desk/logoff", stale, ownOrigin(), "csrf=" + csrfOf(stale)).status, 303);
  const std::string live = logInAs("Sam Sysop", "demo");
  ASSERT_FALSE(live.empty());
  const std::string csrf = csrfOf(live);
  ASSERT_FALSE(csrf.empty());

  // These say how a case's request is put together. Token::right is the live session's CSRF token
  // even where the cookie is stale or missing, so those cases are refused for the session and not
  // for the token.
  enum class What { logIn, logOff, who };
  enum class Cookie { none, live, stale, forged };
  enum class Token { none, right, wrong };
  enum class From { own, other, none };
  struct Case {
    const char* name;
    What what;
    std::string user, password;  // for a log-in
    Cookie cookie;
    Token token;
    From from;
    int status;
    const char* logged;  // in the log after it
  } kCases[] = {
      {"below the sysop level", What::logIn, belowName, belowUser.password, Cookie::none, Token::none, From::own, 403,
       "is below the sysop level 100"},
      {"a wrong password", What::logIn, "Sam Sysop", "demo2", Cookie::none, Token::none, From::own, 403,
       "wrong password for Sam Sysop"},
      {"a deleted user", What::logIn, deletedName, deletedUser.password, Cookie::none, Token::none, From::own, 403,
       "is a deleted user"},
      {"a log-in from another origin", What::logIn, "Sam Sysop", "demo", Cookie::none, Token::none, From::other, 403,
       "/desk/login refused from"},
      {"a page without a session", What::who, "", "", Cookie::none, Token::none, From::none, 303, ""},
      {"a page with a forged session", What::who, "", "", Cookie::forged, Token::none, From::none, 303, ""},
      {"a change without a session", What::logOff, "", "", Cookie::none, Token::right, From::own, 403,
       "POST /desk/logoff refused from 127.0.0.1: no session"},
      {"a change with a stale session", What::logOff, "", "", Cookie::stale, Token::right, From::own, 403,
       "POST /desk/logoff refused from 127.0.0.1: no session"},
      {"a change without the CSRF token", What::logOff, "", "", Cookie::live, Token::none, From::own, 403,
       "by Sam Sysop refused: no CSRF token"},
      {"a change with a wrong CSRF token", What::logOff, "", "", Cookie::live, Token::wrong, From::own, 403,
       "by Sam Sysop refused: a wrong CSRF token"},
      {"a change from another origin", What::logOff, "", "", Cookie::live, Token::right, From::other, 403,
       "a POST from the origin \"http://evil.example\""},
      {"a change from no origin", What::logOff, "", "", Cookie::live, Token::right, From::none, 403,
       "a POST from no origin"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a difference is the doing of that case's request alone.
    const std::string users = ReadAll(dir + "/Users.Bbs"), history = ReadAll(dir + "/UserHist.Log");
    const size_t sessionsBefore = sessions();
    // The forged value has the length and the hex digits of a real token, so it differs from one
    // only in belonging to no session.
    const std::string cookie = c.cookie == Cookie::live     ? live
                               : c.cookie == Cookie::stale  ? stale
                               : c.cookie == Cookie::forged ? std::string(32, 'a')
                                                            : std::string();
    const std::string origin = c.from == From::own ? ownOrigin() : c.from == From::other ? "http://evil.example" : "";
    // With Token::none the body is empty and has no csrf field at all, which the log tells apart
    // from a wrong token.
    std::string form = c.token == Token::right   ? "csrf=" + csrf
                       : c.token == Token::wrong ? "csrf=" + std::string(32, '0')
                                                 : "";
    HttpAnswer a;
    if (c.what == What::logIn) {
      std::string name;
      for (char ch : c.user) name += ch == ' ' ? '+' : ch;
      a = request("POST", "/desk/login", cookie, origin, "name=" + name + "&password=" + c.password);
    } else if (c.what == What::logOff) {
      a = request("POST", "/desk/logoff", cookie, origin, form);
    } else {
      a = request("GET", "/desk/", cookie, origin);
    }
    EXPECT_EQ(a.status, c.status) << a.head << a.body;
    // A refusal must not clear the cookie either: otherwise a POST from another site could log the
    // sysop off.
    EXPECT_EQ(HeaderOf(a.head, "set-cookie"), "") << "no session given or ended";
    if (c.status == 303) {
      EXPECT_EQ(HeaderOf(a.head, "location"), "/desk/login");
    }
    // An empty text marks the cases whose log is not checked, the two page requests that are
    // merely sent to the log-in.
    if (*c.logged) {
      EXPECT_TRUE(logSays(c.logged)) << ReadAll(dir + "/bbshost.log");
    }
    EXPECT_EQ(ReadAll(dir + "/Users.Bbs"), users) << "the user file is as it was";
    EXPECT_EQ(ReadAll(dir + "/UserHist.Log"), history) << "no history line";
    EXPECT_EQ(sessions(), sessionsBefore) << "no session made or ended";
    // An unchanged file size would not show one session replaced by another, so the live one is
    // used again after each case.
    EXPECT_EQ(request("GET", "/desk/", live, "").status, 200) << "the sysop's session still holds";
  }
  // The text is looked for as the form sends it, so a logged request body would be found; the
  // wrong password "demo2" begins with the same letters and is covered too.
  EXPECT_EQ(ReadAll(dir + "/bbshost.log").find("password=demo"), std::string::npos) << "no password in the log";
}

// A body over 64 KiB is refused before it is read: the answer comes with the body unsent.
TEST_F(DeskE2eTest, ABodyOverTheLimitIsRefusedUnread) {
  startDesk();
  const struct Case {
    const char* name;
    size_t length;
    int status;
  } kCases[] = {
      {"100 MB", size_t{100} * 1024 * 1024, 413},
      {"one byte over", 64 * 1024 + 1, 413},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the 8 bytes "name=Sam" follow the head, whatever length it announces. A desk that
    // waited for the rest would never get it, so a 413 has to come from Content-Length alone.
    const HttpAnswer a = Http(httpPort, "POST /desk/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(httpPort) +
                                            "\r\nOrigin: " + ownOrigin() +
                                            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                            std::to_string(c.length) + "\r\n\r\nname=Sam");
    EXPECT_EQ(a.status, c.status) << a.head;
  }
  EXPECT_TRUE(logSays("refused unread (413)"));
  // At the limit, it is read and the log-in goes on: a wrong password there, not a refusal.
  std::string body = "name=Sam+Sysop&password=x&pad=";
  // Padded to exactly 65536 bytes: the fields before take 30, so 65506 letters follow. One byte
  // more is the refused case above.
  body += std::string(64 * 1024 - body.size(), 'p');
  EXPECT_EQ(request("POST", "/desk/login", "", ownOrigin(), body).status, 403);
  // A refused origin answers 403 as well; this line shows that the body was read and the password
  // compared.
  EXPECT_TRUE(logSays("wrong password for Sam Sysop"));
}

// Behind a proxy that adds TLS, the cookie is for https alone and the proxy's origin is the
// only one a POST comes from.
TEST_F(DeskE2eTest, BehindTlsTheCookieIsSecure) {
  startDesk({"--http-origin", "https://bbs.example.org"});
  EXPECT_TRUE(logInAs("Sam Sysop", "demo", ownOrigin()).empty()) << "the host's own origin is not the proxy's";
  // Sent with request because logInAs returns the token alone and drops the attributes checked
  // here.
  const HttpAnswer in = request("POST", "/desk/login", "", "https://bbs.example.org", "name=Sam+Sysop&password=demo");
  ASSERT_EQ(in.status, 303) << in.head;
  EXPECT_NE(HeaderOf(in.head, "set-cookie").find("; Secure"), std::string::npos) << in.head;
}

// Who is on line, with a caller on node 1: a broadcast reaches the caller, a kick ends the
// call, and what the commands refuse the page refuses with their reason.
TEST_F(DeskE2eTest, KickAndBroadcastFromTheWhoPage) {
  startDesk();
  TelnetClient nina;
  ASSERT_TRUE(nina.connect(port));
  // A fatal failure inside logIn leaves only that helper; the macro makes it end the test as well.
  ASSERT_NO_FATAL_FAILURE(logIn(nina, "Nina Newcomer", storedUser(1).password));
  const std::string sam = logInAs("Sam Sysop", "demo");
  ASSERT_FALSE(sam.empty());
  const std::string csrf = csrfOf(sam);
  const HttpAnswer who = request("GET", "/desk/", sam, "");
  EXPECT_NE(who.body.find("Nina Newcomer"), std::string::npos) << who.body;
  EXPECT_NE(who.body.find("name=\"node\" value=\"1\""), std::string::npos) << "a kick for node 1: " << who.body;

  // An empty node field addresses every node, as the log line below confirms.
  const HttpAnswer shown =
      request("POST", "/desk/broadcast", sam, ownOrigin(), "csrf=" + csrf + "&text=Back+at+noon&node=");
  EXPECT_EQ(shown.status, 303) << shown.head << shown.body;
  EXPECT_TRUE(nina.waitFor("Back at noon")) << nina.screen();
  EXPECT_TRUE(logSays("desk: sysop Sam Sysop broadcast to every node: Back at noon"));
  // Any key takes the message box away, so the call is back at its menu before the kick.
  nina.send(" ");

  const HttpAnswer kicked =
      request("POST", "/desk/kick", sam, ownOrigin(), "csrf=" + csrf + "&node=1&message=Goodbye+from+the+desk");
  EXPECT_EQ(kicked.status, 303) << kicked.head << kicked.body;
  EXPECT_TRUE(nina.waitFor("Goodbye from the desk")) << nina.screen();
  // The call has to be over before the cases below, which count on node 1 being free and no caller
  // being left.
  EXPECT_TRUE(nina.waitForClose()) << nina.screen();
  EXPECT_TRUE(logSays("desk: sysop Sam Sysop kicked node 1"));

  // 400 is for input that can never work, such as node 300 or an empty text; 409 is for a sound
  // request that the nodes' present state rules out. The session, origin and CSRF token are good
  // throughout, so the refusal comes from the command itself.
  const struct Case {
    const char* name;
    const char* path;
    const char* form;
    int status;
    const char* says;
  } kCases[] = {
      {"a free node", "/desk/kick", "node=1", 409, "node 1 is not running"},
      {"a number that names no node", "/desk/kick", "node=300", 400, "There is no node 300"},
      {"no number", "/desk/kick", "node=", 400, "There is no node"},
      {"a broadcast to nobody", "/desk/broadcast", "text=hello", 409, "no caller on any node"},
      {"a broadcast without a text", "/desk/broadcast", "text=", 400, "A broadcast needs a text."},
  };
  for (const Case& c : kCases) {
    const HttpAnswer a = request("POST", c.path, sam, ownOrigin(), "csrf=" + csrf + "&" + c.form);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.head;
    EXPECT_NE(a.body.find(c.says), std::string::npos) << c.name << ": " << a.body;
  }
}

// The who table is live: an event stream sends it at once and again when a caller logs in.
TEST_F(DeskE2eTest, TheWhoListFollowsALogIn) {
  startDesk();
  const std::string sam = logInAs("Sam Sysop", "demo");
  ASSERT_FALSE(sam.empty());
  EXPECT_NE(request("GET", "/desk/", sam, "").body.find("<script src=\"/desk/desk.js\">"), std::string::npos);
  // The script is fetched without a cookie and still served; the stream it opens does need a
  // session, as the next request shows.
  EXPECT_NE(request("GET", "/desk/desk.js", "", "").body.find("EventSource('/desk/events')"), std::string::npos);
  EXPECT_EQ(request("GET", "/desk/events", "", "").status, 303) << "no stream without a session";

  // A socket of its own, because the stream stays open after its first event and the test has to
  // act between two reads.
  const int fd = Connect(httpPort);
  ASSERT_GE(fd, 0);
  const std::string ask = "GET /desk/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(httpPort) +
                          "\r\nCookie: bbsdesk=" + sam + "\r\nAccept: text/event-stream\r\n\r\n";
  ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  std::string got;
  // Adds what arrives to got until the text is there, the stream closes, or 200 rounds pass, which
  // is about 10 seconds of silence. Since got is kept between calls, text split over two reads is
  // found, and text received earlier counts at once.
  auto readUntil = [&](const std::string& text) {
    for (int i = 0; i < 200 && got.find(text) == std::string::npos; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("data: Node")) << got;
  EXPECT_NE(Lower(got).find("content-type: text/event-stream"), std::string::npos) << got;
  // Needed for the last check to mean anything: her name must not be in got before she logs in, or
  // readUntil would succeed without a new event.
  EXPECT_EQ(got.find("Nina Newcomer"), std::string::npos) << got;
  TelnetClient nina;
  ASSERT_TRUE(nina.connect(port));
  ASSERT_NO_FATAL_FAILURE(logIn(nina, "Nina Newcomer", storedUser(1).password));
  EXPECT_TRUE(readUntil("Nina Newcomer")) << got;
  close(fd);
}

}  // namespace
