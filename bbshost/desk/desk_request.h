// What a desk page is handed and gives back: the parsed request, the response, the call of a
// page with the logged-in sysop, and the route table's entry. The web line's parser and the
// desk's server fill these in; the pages only read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/store/log_file.h"

namespace bbshost {

struct WebRequest {
  std::string method;                          // "GET", "POST" (upper case, as sent)
  std::string path;                            // percent-decoded, "/desk/queue"; no query
  std::map<std::string, std::string> query;    // decoded (+ is a blank); a name given twice: the last
  std::map<std::string, std::string> headers;  // names lower case ("origin", "host", "content-type")
  std::map<std::string, std::string> cookies;  // from the Cookie header
  std::string body;                            // raw, at most kMaxDeskBody
  std::map<std::string, std::string> form;     // body decoded when application/x-www-form-urlencoded
  std::string peer;                            // the caller's address, for the log
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string location;  // for 303: "/desk/queue" (relative to the host)
  std::vector<std::string> setCookies;
};

inline constexpr size_t kMaxDeskBody = 64 * 1024;

// &, <, >, ", ' escaped: for text and attribute values alike.
inline std::string HtmlEscaped(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

struct DeskCall {
  const WebRequest& request;
  std::string bbsDir;       // ends in '/'
  std::string sysopName;    // the logged-in sysop, as in the user file
  int32_t sysopRecord = -1;  // from 0
  std::string csrf;         // put in every form as the field csrf
  LogSink log;
};
using DeskPage = WebResponse (*)(const DeskCall&);
struct DeskRoute {
  const char* method;  // "GET" or "POST"
  const char* path;    // exact: ids go in the query or the form
  const char* title;   // in the desk's menu for GET routes; nullptr: not in the menu
  DeskPage page;
};

}  // namespace bbshost
