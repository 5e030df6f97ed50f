// The sysop's desk in the browser, under /desk/ on the HTTP port: the log-in, the sessions, the
// checks every request passes before a page sees it, and the desk's own pages (who is on line).
//
// A session is a random 128-bit token in a cookie (HttpOnly, SameSite=Strict, Secure behind
// https), ended by "log off" or after kDeskIdleSeconds without a request. Every HTTP connection
// may be served in a process of its own, so the sessions live in a file of the run directory
// (DESK.SES, mode 0600, locked while read and written) that keeps each token only as its
// SHA-256. A POST is taken only from the desk's own origin and with the session's CSRF token in
// its form; it is answered 303 when it did what it asked, and the log names it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/app/caller_brake.h"
#include "bbshost/line/web_request.h"
#include "bbshost/store/log_file.h"

namespace bbshost {

inline constexpr int kDeskIdleSeconds = 30 * 60;
// Sessions kept at most; beyond, the one idle longest makes room.
inline constexpr size_t kMaxDeskSessions = 64;
inline constexpr char kDeskCookie[] = "bbsdesk";
inline constexpr char kDeskSessionFile[] = "DESK.SES";

// What a page function of the desk gets: the request (its session, Origin and CSRF token
// checked already) and who asks.
struct DeskCall {
  const WebRequest& request;
  std::string bbsDir;  // ends in '/'
  std::string sysopName;
  int32_t sysopRecord = -1;
  std::string csrf;  // every form carries it: <input type="hidden" name="csrf" value="...">
  LogSink log;
};
using DeskPage = WebResponse (*)(const DeskCall&);
struct DeskRoute {
  const char* method;  // "GET" or "POST"
  const char* path;    // "/desk/queue": the whole path; a record or node goes in the query or form
  const char* title;   // the menu's entry for a GET; nullptr: not in the menu
  DeskPage page;
};

struct DeskOptions {
  std::string bbsDir;  // ends in '/'
  // The origin a POST must come from; empty: http:// or https:// and the request's Host.
  std::string origin;
  std::vector<DeskRoute> routes;  // beside the desk's own
  LogSink log;
  // The brake on the caller's address, as the telnet log-in's; null: none.
  CallerBrake* brake = nullptr;
  std::string address;
  // Waits after a wrong password (the telnet log-in's delay); the default sleeps.
  std::function<void(int milliseconds)> sleep;
  std::function<std::time_t()> now;  // the default: time()
};

// The desk's answer to a request under /desk/. Frames an HTML page's content in the desk's page.
WebResponse ServeDesk(const DeskOptions& options, const WebRequest& request);

// A fresh token: 128 bits from getrandom, as 32 hex digits; empty when the kernel has none.
std::string NewDeskToken();

}  // namespace bbshost
