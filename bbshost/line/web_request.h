// One HTTP request the browser line hands to the program (the sysop's desk under /desk/), and
// the program's answer. The line parses and bounds the request; the program decides.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

// A request body beyond this is answered 413 before any of it is read.
inline constexpr size_t kMaxDeskBody = size_t{64} * 1024;

struct WebRequest {
  std::string method;                          // "GET", "POST", as sent
  std::string path;                            // percent-decoded, without the query: "/desk/queue"
  std::map<std::string, std::string> query;    // decoded; a name given twice: the last
  std::map<std::string, std::string> headers;  // names in lower case: "origin", "host", "content-type"
  std::map<std::string, std::string> cookies;  // from the Cookie header
  std::string body;                            // as sent, at most kMaxDeskBody bytes
  std::map<std::string, std::string> form;     // the body decoded, when application/x-www-form-urlencoded
  std::string peer;                            // the caller's address, for the log
};

struct WebResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string location;                 // a 303's target, "/desk/queue"
  std::vector<std::string> setCookies;  // whole Set-Cookie values
};

using WebHandler = std::function<WebResponse(const WebRequest&)>;

// &, <, >, " and ' as entities: safe in text and in a quoted attribute value alike.
inline std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += ch;
    }
  }
  return escaped;
}

// "%41+b" as "A b": a form's or a query's value. A bad escape stays as it was sent.
inline std::string FormDecoded(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "a=1&b=x+y" as {a: "1", b: "x y"}.
inline std::map<std::string, std::string> FormFields(std::string_view text) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    fields[FormDecoded(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : FormDecoded(pair.substr(eq + 1));
  }
  return fields;
}

// "a=1; b=2" as {a: "1", b: "2"}; the first of a name given twice.
inline std::map<std::string, std::string> CookieFields(std::string_view text) {
  std::map<std::string, std::string> cookies;
  while (!text.empty()) {
    const size_t semi = text.find(';');
    std::string_view pair = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    cookies.emplace(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
  }
  return cookies;
}

}  // namespace bbshost
