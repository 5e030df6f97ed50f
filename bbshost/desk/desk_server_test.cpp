/*
 * Runs ServeDesk against a demo BBS in a scratch directory, with requests built by hand instead of
 * a network. The fixture puts its own clock, sleep and log into the options, so the tests move
 * time by adding to a number and read back the delays and log lines. Most tests log in first, take
 * the token from the cookie and send it with the requests that follow. Two probe routes stand in
 * for real pages: one shows a query value, the other counts how often a POST got through.
 */
#include "bbshost/desk/desk_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/app/demo.h"
#include "bbshost/store/user_file.h"
#include "tests/scratch_bbs.h"

namespace {

using namespace bbshost;

// Globals because a DeskPage is a plain function pointer and cannot capture the fixture.
int g_probeChanges = 0;
std::string g_probeSysop;

// A change the desk's checks stand in front of: counts the calls that reached it.
WebResponse ProbeChange(const DeskCall& call) {
  ++g_probeChanges;
  g_probeSysop = call.sysopName;
  WebResponse r;
  // The status by which the desk logs a POST as done.
  r.status = 303;
  r.location = "/desk/probe";
  return r;
}

// Shows the query's q, or nothing without one, so a test can see what becomes of markup in it.
WebResponse ProbePage(const DeskCall& call) {
  WebResponse r;
  r.body = "<h1>Probe</h1><p>" + HtmlEscaped(call.request.query.count("q") ? call.request.query.at("q") : "") + "</p>";
  return r;
}

class DeskServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDemoSystem(scratch.path + "/bbs", error)) << error;
    // The desk appends file names directly to this, so the slash at the end is needed.
    options.bbsDir = scratch.path + "/bbs/";
    // Reads the member at each call, so adding to now moves the desk's clock between two requests.
    options.now = [this] { return now; };
    // Records the delay instead of waiting, which keeps the tests fast and lets them check it.
    options.sleep = [this](int ms) { sleeps.push_back(ms); };
    options.log = [this](int, const std::string& text) { log += text + "\n"; };
    // The same path twice, told apart by the method; the POST route has no title and so stays out
    // of the menu.
    options.routes = {{"GET", "/desk/probe", "Probe", ProbePage}, {"POST", "/desk/probe", nullptr, ProbeChange}};
    // The fixture's members are new for each test, but this global is not.
    g_probeChanges = 0;
  }
  WebRequest request(const char* method, const char* path) const {
    WebRequest r;
    r.method = method;
    r.path = path;
    r.headers["host"] = "bbs.test";
    // Matches the Host above, since options.origin stays empty and the desk then compares these
    // two. A GET carries no Origin, as none is asked of it.
    if (r.method == "POST") r.headers["origin"] = "http://bbs.test";
    r.peer = "192.0.2.1";
    return r;
  }
  WebResponse logIn(const char* name, const char* password) {
    WebRequest r = request("POST", "/desk/login");
    r.form = {{"name", name}, {"password", password}};
    return ServeDesk(options, r);
  }
  // The cookie's token of a log-in's answer; empty when there is none.
  static std::string TokenOf(const WebResponse& r) {
    if (r.setCookies.empty()) return "";
    const std::string& c = r.setCookies[0];
    // For "bbsdesk=" and 32 digits before "; Path", the token starts at 7 + 1 = 8, the semicolon
    // is at 40, and 40 - 7 - 1 = 32 characters are taken.
    return c.substr(std::strlen(kDeskCookie) + 1, c.find(';') - std::strlen(kDeskCookie) - 1);
  }
  WebResponse get(const char* path, const std::string& token) const {
    WebRequest r = request("GET", path);
    if (!token.empty()) r.cookies[kDeskCookie] = token;
    return ServeDesk(options, r);
  }
  // Reads the token out of the log-off form, which every framed page of a session has. It is a
  // request of its own and so begins the idle time again.
  std::string csrfOf(const std::string& token) const {
    // Depends on the order and spacing of the attributes that framed() writes.
    const std::string body = get("/desk/", token).body, mark = "name=\"csrf\" value=\"";
    const size_t at = body.find(mark);
    return at == std::string::npos ? "" : body.substr(at + mark.size(), 32);
  }

  ScratchDir scratch{"bbshost-desk"};
  DeskOptions options;
  // A fixed start; time passes only where a test adds to it.
  std::time_t now = 1'800'000'000;
  std::vector<int> sleeps;
  std::string log;
};

TEST_F(DeskServerTest, ASessionEndsAfterThirtyMinutesIdle) {
  const std::string token = TokenOf(logIn("Sam Sysop", "demo"));
  ASSERT_EQ(token.size(), 32u) << log;
  // Each request begins the idle time again.
  now += kDeskIdleSeconds - 1;
  // 1799 s after the log-in, one second inside the limit. The next step adds as much again, which
  // works only because this request renewed the session.
  EXPECT_EQ(get("/desk/", token).status, 200);
  now += kDeskIdleSeconds - 1;
  EXPECT_EQ(get("/desk/probe", token).status, 200);
  const std::string csrf = csrfOf(token);
  ASSERT_FALSE(csrf.empty());
  // Exactly 1800 s after csrfOf's request, where the session must already have ended.
  now += kDeskIdleSeconds;
  const WebResponse stale = get("/desk/", token);
  EXPECT_EQ(stale.status, 303);
  EXPECT_EQ(stale.location, "/desk/login");
  WebRequest change = request("POST", "/desk/probe");
  change.cookies[kDeskCookie] = token;
  change.form["csrf"] = csrf;
  // Origin and CSRF token are both right here, so the 403 can come only from the ended session. A
  // GET is sent to the log-in instead, as checked above.
  EXPECT_EQ(ServeDesk(options, change).status, 403);
  EXPECT_EQ(g_probeChanges, 0) << "a stale session changes nothing";
}

// A sysop's record that changes under the session: deleted, or put below the sysop level.
TEST_F(DeskServerTest, ASessionEndsWhenItsRecordIsNoLongerASysops) {
  const struct Case {
    const char* name;
    void (*change)(UserRecord&);
  } kCases[] = {
      {"put below the sysop level", [](UserRecord& u) { u.level = 99; }},
      {"deleted", [](UserRecord& u) { u.attributes |= USER_ATTR_DELETED; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string token = TokenOf(logIn("Sam Sysop", "demo"));
    ASSERT_EQ(get("/desk/", token).status, 200);
    UserFile users(options.bbsDir + "Users.Bbs");
    UserRecord sam{}, before{};
    ASSERT_TRUE(users.read(0, sam));
    before = sam;
    c.change(sam);
    ASSERT_TRUE(users.write(0, sam));
    EXPECT_EQ(get("/desk/", token).status, 303);
    ASSERT_TRUE(users.write(0, before));
    EXPECT_EQ(get("/desk/", token).status, 303) << "the session ended for good";
  }
}

TEST_F(DeskServerTest, OnlyACheckedPostReachesAChange) {
  const std::string token = TokenOf(logIn("Sam Sysop", "demo"));
  const std::string csrf = csrfOf(token);
  ASSERT_EQ(csrf.size(), 32u);
  // Were they the same, every page would show the secret of the HttpOnly cookie in its HTML.
  ASSERT_NE(csrf, token) << "the form's token is not the cookie's";
  // Each refused case has one thing wrong and the rest right, so it shows that this one check is
  // enough to stop the POST. The cases share a session and run in order, as changes is a running
  // total.
  struct Case {
    const char* name;
    std::string token, csrf, origin;
    int status;
    int changes;  // calls that reached the change so far
  } kCases[] = {
      {"no session", "", csrf, "http://bbs.test", 403, 0},
      {"a session of nobody", std::string(32, 'f'), csrf, "http://bbs.test", 403, 0},
      {"no CSRF token", token, "", "http://bbs.test", 403, 0},
      {"the cookie's token as the CSRF token", token, token, "http://bbs.test", 403, 0},
      {"another origin", token, csrf, "http://evil.test", 403, 0},
      {"another scheme's port", token, csrf, "http://bbs.test:8080", 403, 0},
      {"everything right", token, csrf, "http://bbs.test", 303, 1},
      {"https to the same host", token, csrf, "https://bbs.test", 303, 2},
  };
  for (const Case& c : kCases) {
    WebRequest r = request("POST", "/desk/probe");
    if (!c.token.empty()) r.cookies[kDeskCookie] = c.token;
    // An empty string here means that the field is left out, not that it is sent empty.
    if (!c.csrf.empty()) r.form["csrf"] = c.csrf;
    // Replaces the matching origin that request() has put in.
    r.headers["origin"] = c.origin;
    const WebResponse answer = ServeDesk(options, r);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    EXPECT_EQ(g_probeChanges, c.changes) << c.name;
  }
  EXPECT_EQ(g_probeSysop, "Sam Sysop");
  // The log must name both who made the change and which one it was.
  EXPECT_NE(log.find("desk: sysop Sam Sysop: POST /desk/probe done"), std::string::npos) << log;
}

TEST_F(DeskServerTest, TheLogInHasTheTelnetLogInsDelayAndBrake) {
  std::string error;
  // The brake's own clock in milliseconds, apart from the desk's now.
  int64_t ms = 1'000'000;
  auto brake = CallerBrake::Create({}, error, [&] { return ms; });
  ASSERT_TRUE(brake) << error;
  options.brake = brake.get();
  options.address = "192.0.2.1";
  // The free failures get the ordinary refusal; none of them may bring a 429 yet.
  for (int i = 0; i < CallerBrake::kFreeFailures; ++i) {
    const WebResponse r = logIn("Sam Sysop", "wrong");
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("Wrong name or password."), std::string::npos);
  }
  EXPECT_EQ(sleeps, std::vector<int>(CallerBrake::kFreeFailures, 2000)) << "the failure delay after each";
  // A name nobody has costs what a wrong password costs, and says the same.
  const WebResponse nobody = logIn("Nobody Here", "demo");
  // This is failure number kFreeFailures + 1, so it also shows that an unknown name counts with
  // the brake.
  EXPECT_EQ(nobody.status, 403);
  EXPECT_NE(nobody.body.find("Wrong name or password."), std::string::npos);
  // Now the address waits, the right password or not.
  const WebResponse waiting = logIn("Sam Sysop", "demo");
  EXPECT_EQ(waiting.status, 429) << waiting.body;
  // The password was right, yet no session may come of it while the address waits.
  EXPECT_TRUE(waiting.setCookies.empty());
  // Moves the brake's clock by its longest delay, which outlasts the wait whatever its length.
  ms += CallerBrake::kMaxDelayMs;
  EXPECT_EQ(logIn("Sam Sysop", "demo").status, 303) << log;
}

TEST_F(DeskServerTest, TheMenuNamesThePagesAndEscapesWhatTheyShow) {
  const std::string token = TokenOf(logIn("Sam Sysop", "demo"));
  WebRequest r = request("GET", "/desk/probe");
  r.cookies[kDeskCookie] = token;
  // Would close an attribute's quotes and its tag and start a script if it reached the page as it
  // is.
  r.query["q"] = "\"><script>alert(1)</script>";
  const WebResponse page = ServeDesk(options, r);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<a href=\"/desk/probe\">Probe</a>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("&quot;&gt;&lt;script&gt;"), std::string::npos) << page.body;
  // The search covers the whole page, which works because the desk's frame has no script of its
  // own.
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
  // Sent with a session; without one the same path would be redirected to the log-in.
  EXPECT_EQ(get("/desk/none", token).status, 404);
}

}  // namespace
