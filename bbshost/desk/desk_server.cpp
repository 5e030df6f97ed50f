/*
 * Answers one browser request under /desk/, from the first check to the finished page. ServeDesk
 * builds a Desk for the single request; serve() settles the method, a POST's origin, the log-in,
 * the session and a POST's CSRF token in that order, and only then calls a page and frames its
 * HTML. Nothing about a session stays in memory between requests: SessionFile reads the entries
 * under a lock, the caller changes them, and save() writes them back. The lock must be
 * short-lived, so a SessionFile is opened after slow work such as the failure delay and is gone
 * before a route's page runs.
 */
#include "bbshost/desk/desk_server.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bbshost/app/host_config.h"
#include "bbshost/app/login.h"
#include "bbshost/app/who_command.h"
#include "bbshost/store/run_dir.h"
#include "bbshost/store/sha256.h"
#include "bbshost/store/user_file.h"
#include "bbshost/term/cp437.h"

namespace bbshost {

namespace {

// Hex digits in a token: 16 random bytes at two digits each. findSession turns away a cookie of
// another length, so this and NewDeskToken change together.
constexpr size_t kTokenHex = 32;

// One session as DESK.SES keeps it. The file is this program's own and never leaves the
// machine: the layout is the compiler's, checked by its size.
struct SessionEntry {
  // Hash of the token's 32 hex characters, not of the 16 bytes behind them; log-in, look-up and
  // log-off must hash the same form.
  uint8_t tokenHash[32];
  char csrf[kTokenHex + 1];
  // CP437 bytes as in the user record, cut to 35 and a terminator; FieldText makes UTF-8 of them.
  char name[36];
  int32_t record;
  int64_t lastSeen;
};
// 32 + 33 + 36 = 101 bytes, padded to 104 for record, which ends at 108, padded to 112 for
// lastSeen, which ends at 120. A changed field alters how existing files are read, even where the
// size happens to stay 120.
static_assert(sizeof(SessionEntry) == 120, "DESK.SES entry");

std::string Hex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) text += kDigits[bytes[i] >> 4], text += kDigits[bytes[i] & 15];
  return text;
}

// Equal, in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // The early return tells only that the lengths differ; the length of a token is fixed and no
  // secret.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differing bits of every position instead of stopping at the first; the result is
  // 0 only when all bytes agree.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// For origins, whose scheme and host ignore case. The sizes are compared first because std::equal
// reads as many characters of b as a has; the casts keep tolower from getting a negative value.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A CP437 field of a record as UTF-8, controls as their glyphs.
std::string FieldText(const char* field, size_t size) {
  std::string text;
  // Stops at the first zero or at the field's end, so a name that fills its field needs no
  // terminator.
  for (size_t i = 0; i < size && field[i]; ++i) AppendCp437Utf8(text, static_cast<uint8_t>(field[i]));
  return text;
}

// DESK.SES, locked for as long as this lives. Each request reads it whole (a few kilobytes at
// most) and writes it back when it changed anything.
class SessionFile {
 public:
  // Opens, locks and reads in one go. On failure fd_ stays or becomes -1, so callers must ask ok()
  // before they touch the entries.
  SessionFile(const std::string& bbsDir, std::string& error) {
    const std::string run = OpenRunDir(bbsDir, error);
    if (run.empty()) return;
    path_ = run + kDeskSessionFile;
    // O_CREAT lets the first use make the file; O_NOFOLLOW refuses a symbolic link in its place.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error = "cannot open " + path_ + ": " + std::strerror(errno);
      return;
    }
    struct flock lock {};
    // l_start and l_len stay 0, which locks from the first byte to the end however far the file
    // grows.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat st {};
    // The mode given to open counts only for a new file, hence fchmod. F_SETLKW waits for another
    // process to finish, and fstat comes after it so that the size is the one that process left.
    if (fchmod(fd_, 0600) != 0 || fcntl(fd_, F_SETLKW, &lock) != 0 || fstat(fd_, &st) != 0) {
      error = "cannot lock " + path_ + ": " + std::strerror(errno);
      close(fd_);
      fd_ = -1;
      return;
    }
    // The division drops an incomplete tail: 250 bytes give 2 entries, and 10 bytes are not read.
    entries_.resize(static_cast<size_t>(st.st_size) / sizeof(SessionEntry));
    const auto want = static_cast<ssize_t>(entries_.size() * sizeof(SessionEntry));
    // A short read leaves no sessions at all rather than half-filled entries.
    if (pread(fd_, entries_.data(), static_cast<size_t>(want), 0) != want) entries_.clear();
  }
  ~SessionFile() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
  }
  // A copy would close the same descriptor a second time and drop the lock while the other still
  // works.
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::vector<SessionEntry>& entries() { return entries_; }

  // The sessions idle too long dropped, the rest written back.
  bool save(std::time_t now, std::string& error) {
    // The same bound as in findSession: idle for 1799 s stays, 1800 s goes.
    std::erase_if(entries_, [&](const SessionEntry& e) { return now - e.lastSeen >= kDeskIdleSeconds; });
    const size_t bytes = entries_.size() * sizeof(SessionEntry);
    // Cut to nothing first, or a shorter list would leave old entries behind it. With no entries
    // there is nothing to write and data() may be null.
    if (ftruncate(fd_, 0) != 0 || (bytes && pwrite(fd_, entries_.data(), bytes, 0) != static_cast<ssize_t>(bytes))) {
      error = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<SessionEntry> entries_;
};

// What a request needs of its entry, copied out so that it outlives the SessionFile and its lock.
struct Session {
  std::string name;
  int32_t record = -1;
  std::string csrf;
};

// Holds references to the options and the request, so both must outlive it; ServeDesk uses it
// within one expression.
class Desk {
 public:
  Desk(const DeskOptions& options, const WebRequest& request) : o_(options), r_(request) {}
  WebResponse serve();

 private:
  std::time_t now() const { return o_.now ? o_.now() : std::time(nullptr); }
  void log(int level, const std::string& text) const {
    if (o_.log) o_.log(level, text);
  }
  // Goes by the configured origin alone; when that is empty, the cookie carries no Secure.
  bool secure() const { return o_.origin.rfind("https://", 0) == 0; }
  // The name must be given in lower case, as the map keeps it. A missing header and an empty one
  // look the same to callers.
  std::string header(const char* name) const {
    auto it = r_.headers.find(name);
    return it == r_.headers.end() ? "" : it->second;
  }
  bool fromOwnOrigin() const;
  // The session the cookie names, its idle time begun again; false when there is none.
  bool findSession(Session& session);
  WebResponse logIn();
  WebResponse logOff(const Session& session);
  WebResponse loginForm(int status, const std::string& said) const;
  WebResponse framed(WebResponse response, const Session* session) const;
  WebResponse whoPage() const;
  std::string cookie(const std::string& value, bool expire) const;

  const DeskOptions& o_;
  const WebRequest& r_;
};

// Being text/plain, such an answer passes through framed() unchanged, without page or menu.
WebResponse Plain(int status, const char* text) {
  WebResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = text;
  return response;
}

// After a 303 the browser fetches the location with GET, so reloading the page it lands on does
// not send the form again.
WebResponse SeeOther(const std::string& location) {
  WebResponse response;
  response.status = 303;
  response.location = location;
  return response;
}

constexpr char kDeskCss[] =
    "body{font-family:sans-serif;margin:0;padding:0 .5em;max-width:60em;line-height:1.4}"
    "nav{display:flex;flex-wrap:wrap;gap:.5em 1em;align-items:center;padding:.5em 0;border-bottom:1px solid #888}"
    "nav form{margin:0 0 0 auto}pre{overflow-x:auto}table{border-collapse:collapse;width:100%}"
    "td,th{text-align:left;padding:.2em .4em;border-bottom:1px solid #ddd;vertical-align:top}"
    "input,button,select,textarea{font-size:1em;max-width:100%}label{display:block;margin:.4em 0}"
    ".said{color:#a00}\n";

bool Desk::fromOwnOrigin() const {
  const std::string origin = header("origin");
  if (origin.empty()) return false;
  if (!o_.origin.empty()) return SameText(origin, o_.origin);
  const std::string host = header("host");
  return !host.empty() && (SameText(origin, "http://" + host) || SameText(origin, "https://" + host));
}

bool Desk::findSession(Session& session) {
  auto it = r_.cookies.find(kDeskCookie);
  // A value of the wrong length cannot be a token, so it costs neither a hash nor the wait for the
  // file's lock.
  if (it == r_.cookies.end() || it->second.size() != kTokenHex) return false;
  const Sha256Digest hash = Sha256(it->second);
  std::string error;
  SessionFile file(o_.bbsDir, error);
  // Without the file nobody counts as logged in; the reason goes to the log only.
  if (!file.ok()) {
    log(0, "desk: " + error);
    return false;
  }
  const std::time_t t = now();
  for (SessionEntry& e : file.entries()) {
    if (std::memcmp(e.tokenHash, hash.data(), hash.size()) != 0) continue;
    // A clock set back behind lastSeen ends the session too, as its idle time can no longer be
    // told.
    if (t - e.lastSeen >= kDeskIdleSeconds || t < e.lastSeen) return false;
    e.lastSeen = t;
    session.name.assign(e.name, strnlen(e.name, sizeof e.name));
    session.record = e.record;
    session.csrf.assign(e.csrf, strnlen(e.csrf, sizeof e.csrf));
    // The entry's fields are copied out before this, because save() may erase from the vector that
    // e refers into.
    file.save(t, error);
    return true;
  }
  return false;
}

// Setting and expiring must use the same name and path, or the browser would keep the old cookie
// beside the expired one. Max-Age=0 makes it drop the cookie at once.
std::string Desk::cookie(const std::string& value, bool expire) const {
  std::string text = std::string(kDeskCookie) + "=" + value + "; Path=/desk/; HttpOnly; SameSite=Strict";
  if (secure()) text += "; Secure";
  if (expire) text += "; Max-Age=0";
  return text;
}

WebResponse Desk::loginForm(int status, const std::string& said) const {
  WebResponse response;
  response.status = status;
  response.body = "<h1>The sysop's desk</h1>";
  if (!said.empty()) response.body += "<p class=\"said\">" + HtmlEscaped(said) + "</p>";
  response.body +=
      "<form method=\"post\" action=\"/desk/login\"><label>Name <input name=\"name\" autocomplete=\"username\" "
      "maxlength=\"" +
      std::to_string(kNameLength) +
      "\" required></label><label>Password <input name=\"password\" type=\"password\" "
      "autocomplete=\"current-password\" maxlength=\"" +
      std::to_string(kPasswordLength) + "\" required></label><button>Log in</button></form>";
  return framed(std::move(response), nullptr);
}

WebResponse Desk::logIn() {
  HostConfigFile config;
  if (!config.load(o_.bbsDir)) return Plain(500, "The BBS has no configuration.\n");
  auto field = [&](const char* name) {
    auto it = r_.form.find(name);
    return it == r_.form.end() ? std::string() : it->second;
  };
  const std::string name = NormalisedName(field("name"));
  std::string password = field("password");
  const std::string from = r_.peer.empty() ? o_.address : r_.peer;
  // The log gets the real reason while the browser gets one wording and one delay for all of them,
  // so the answer does not tell whether the name exists.
  const auto wrong = [&](const std::string& logText) {
    log(1, "desk: log-in refused from " + from + ": " + logText);
    if (o_.sleep)
      o_.sleep(kFailureDelayMs);
    else
      RealSleep(kFailureDelayMs);
    return loginForm(403, "Wrong name or password.");
  };
  if (name.empty() || password.size() > static_cast<size_t>(kPasswordLength))
    return wrong("no usable name or password");
  UserFile users(config.userFilePath());
  const FoundUser found = FindUserByName(users, config.userIndexPath(), name, true);
  UserRecord record{};
  bool matches = false;
  {
    // The block ends the BrakeTry before wrong() sleeps, so the delay is not spent inside it.
    BrakeTry brakeTry(o_.brake, o_.address);
    // While the address has to wait the password is not looked at, so even the right one gets 429.
    if (const int waitMs = brakeTry.begin(); waitMs > 0) {
      explicit_bzero(password.data(), password.size());
      log(1, "desk: log-in of " + name + " from " + from + " refused: the address waits " + std::to_string(waitMs) +
                 " ms after its failed log-ins");
      // Rounded up to whole seconds: 1 ms reads as 1 s, 2000 ms as 2 s, 2001 ms as 3 s.
      return loginForm(429, "Too many failed log-ins from your address: please wait " +
                                std::to_string((waitMs + 999) / 1000) + " s.");
    }
    // The order matters: a negative record number is never read, and the password is compared only
    // with a record that was read. An unknown name therefore ends as a failed try like a wrong
    // password.
    matches =
        found.recordNumber >= 0 && users.read(found.recordNumber, record) && PasswordMatches(record, password.c_str());
    // explicit_bzero because a plain memset of a buffer nobody reads again may be optimised away.
    explicit_bzero(password.data(), password.size());
    if (!matches) brakeTry.failed();
  }
  if (!matches) return wrong(found.recordNumber < 0 ? "no user called " + name : "wrong password for " + name);
  // As at the telnet log-in, a deleted user learns it only after the right password.
  if (found.deleted) {
    log(1, "desk: log-in refused: " + name + " is a deleted user");
    return loginForm(403, "This account has been closed.");
  }
  const std::string recordName = FieldText(record.name, sizeof record.name);
  // A level equal to the sysop level is enough.
  if (record.level < config.sysopLevel) {
    log(1, "desk: log-in refused: " + recordName + " (level " + std::to_string(record.level) +
               ") is below the sysop level " + std::to_string(config.sysopLevel));
    return loginForm(403, "The desk is for the sysop only.");
  }
  // Two independent tokens: the CSRF one stands in the HTML of every framed session page, so it
  // must tell nothing about the cookie's.
  const std::string token = NewDeskToken(), csrf = NewDeskToken();
  std::string error;
  // Opened only now, so that no other request waits for the lock during the password check or the
  // failure delay.
  SessionFile file(o_.bbsDir, error);
  if (token.empty() || csrf.empty() || !file.ok()) {
    log(0, "desk: log-in of " + recordName + " failed: " + (error.empty() ? "no random numbers" : error));
    return Plain(500, "The desk cannot keep a session just now.\n");
  }
  const std::time_t t = now();
  auto& entries = file.entries();
  std::erase_if(entries, [&](const SessionEntry& e) { return t - e.lastSeen >= kDeskIdleSeconds; });
  // The idle entries are gone already, so only live sessions count here. At 64 the one used
  // longest ago leaves, and the new entry makes it 64 again.
  if (entries.size() >= kMaxDeskSessions)
    entries.erase(std::min_element(entries.begin(), entries.end(), [](const SessionEntry& a, const SessionEntry& b) {
      return a.lastSeen < b.lastSeen;
    }));
  SessionEntry e{};
  const Sha256Digest hash = Sha256(token);
  std::memcpy(e.tokenHash, hash.data(), hash.size());
  std::snprintf(e.csrf, sizeof e.csrf, "%s", csrf.c_str());
  std::memcpy(e.name, record.name, std::min(sizeof e.name, sizeof record.name));
  // The copied name may fill the whole field.
  e.name[sizeof e.name - 1] = '\0';
  e.record = found.recordNumber;
  e.lastSeen = t;
  entries.push_back(e);
  // The cookie is sent only once the entry is written; before that the browser would hold a token
  // that no entry knows.
  if (!file.save(t, error)) {
    log(0, "desk: log-in of " + recordName + " failed: " + error);
    return Plain(500, "The desk cannot keep a session just now.\n");
  }
  // Records count from 0 in the code and from 1 in the log.
  log(1, "desk: log-in of " + recordName + " (record " + std::to_string(found.recordNumber + 1) + ") from " + from);
  WebResponse response = SeeOther("/desk/");
  response.setCookies.push_back(cookie(token, false));
  return response;
}

WebResponse Desk::logOff(const Session& session) {
  // at() cannot throw here: serve() calls this only after findSession has found the cookie.
  const std::string token = r_.cookies.at(kDeskCookie);
  const Sha256Digest hash = Sha256(token);
  std::string error;
  SessionFile file(o_.bbsDir, error);
  if (file.ok()) {
    std::erase_if(file.entries(),
                  [&](const SessionEntry& e) { return std::memcmp(e.tokenHash, hash.data(), hash.size()) == 0; });
    file.save(now(), error);
  }
  log(1, "desk: log-off of " + FieldText(session.name.c_str(), session.name.size()));
  WebResponse response = SeeOther("/desk/login");
  response.setCookies.push_back(cookie("", true));
  return response;
}

WebResponse Desk::whoPage() const {
  WebResponse response;
  // The table is plain text whose columns need the pre element, and it is escaped like any other
  // text put into the page.
  response.body = "<h1>Who is on line</h1><pre>" + HtmlEscaped(WhoTable(WhoNodes(o_.bbsDir), now(), true)) + "</pre>";
  return response;
}

// Redirects and anything but HTML go through as they are. The menu appears only with a session and
// lists the GET routes that have a title; logging off is a POST form, as it changes something and
// so needs the CSRF token.
WebResponse Desk::framed(WebResponse response, const Session* session) const {
  if (response.status == 303 || response.contentType.rfind("text/html", 0) != 0) return response;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\"><title>The sysop's desk</title>"
      "<link rel=\"stylesheet\" href=\"/desk/desk.css\"></head><body>";
  if (session) {
    page += "<nav><a href=\"/desk/\">Who is on line</a>";
    for (const DeskRoute& route : o_.routes)
      if (route.title && std::strcmp(route.method, "GET") == 0)
        page += std::string("<a href=\"") + HtmlEscaped(route.path) + "\">" + HtmlEscaped(route.title) + "</a>";
    page += "<form method=\"post\" action=\"/desk/logoff\"><input type=\"hidden\" name=\"csrf\" value=\"" +
            HtmlEscaped(session->csrf) + "\">" + HtmlEscaped(FieldText(session->name.c_str(), session->name.size())) +
            " <button>Log off</button></form></nav>";
  }
  page += "<main>" + response.body + "</main></body></html>\n";
  response.body = std::move(page);
  return response;
}

// The order of the checks is the protection: a route added to the options is reached only past all
// of them, and needs none of its own for origin, session or CSRF token.
WebResponse Desk::serve() {
  const std::string& path = r_.path;
  const bool post = r_.method == "POST";
  // The cookie's path is /desk/, so a browser does not send it with /desk.
  if (path == "/desk") return SeeOther("/desk/");
  // Served before any session is asked for, because the log-in form uses the style sheet too.
  if (path == "/desk/desk.css" && !post) {
    WebResponse css;
    css.contentType = "text/css; charset=utf-8";
    css.body = kDeskCss;
    return css;
  }
  if (!post && r_.method != "GET") return Plain(405, "Method not allowed\n");
  // Every POST first: from a page of the desk's own, or nothing is done.
  if (post && !fromOwnOrigin()) {
    const std::string origin = header("origin");
    log(1, "desk: " + path + " refused from " + r_.peer + ": a POST from " +
               (origin.empty() ? std::string("no origin") : "the origin \"" + origin + "\""));
    return Plain(403, "Forbidden: this form was not sent from the desk's own page.\n");
  }
  // Nobody has a session or CSRF token yet at this point; a log-in's POST has still passed the
  // origin check above.
  if (path == "/desk/login") return post ? logIn() : loginForm(200, "");
  Session session;
  if (!findSession(session)) {
    if (post) {
      log(1, "desk: POST " + path + " refused from " + r_.peer + ": no session");
      return framed(loginForm(403, "Your session has ended: please log in again."), nullptr);
    }
    return SeeOther("/desk/login");
  }
  if (post) {
    auto it = r_.form.find("csrf");
    if (it == r_.form.end() || !SameSecret(it->second, session.csrf)) {
      log(1, "desk: POST " + path + " by " + session.name +
                 " refused: " + (it == r_.form.end() ? "no CSRF token" : "a wrong CSRF token"));
      return Plain(403, "Forbidden: the form's token is missing or stale. Load the page again.\n");
    }
  }
  if (path == "/desk/logoff" && post) return logOff(session);
  if (path == "/desk/" && !post) return framed(whoPage(), &session);
  // The desk's own paths are settled first, so a route cannot take their place. A known path with
  // the other method falls through to the 404.
  for (const DeskRoute& route : o_.routes) {
    if (path != route.path || r_.method != route.method) continue;
    const DeskCall call{r_, o_.bbsDir, session.name, session.record, session.csrf, o_.log};
    WebResponse response = route.page(call);
    // The log judges a change by its status alone: 303 is logged as done, and 400, say, as
    // "refused (400)". A page that has changed something must therefore answer 303.
    if (post)
      log(1, "desk: sysop " + session.name + ": POST " + path + (response.status == 303 ? " done" : " refused (") +
                 (response.status == 303 ? "" : std::to_string(response.status) + ")"));
    return framed(std::move(response), &session);
  }
  return framed(Plain(404, "Not found\n"), &session);
}

}  // namespace

std::string NewDeskToken() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop goes on
  // from what it has. Any other failure gives the empty string, which logIn checks for.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  return Hex(bytes, sizeof bytes);
}

WebResponse ServeDesk(const DeskOptions& options, const WebRequest& request) { return Desk(options, request).serve(); }

}  // namespace bbshost
