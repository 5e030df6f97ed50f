// A caller from a browser: a connected TCP socket on the HTTP port, the protocol through
// libwebsockets (the server side). The connection is served as HTTP until it asks for the
// WebSocket at /ws: the page (index.html, the BBS's name in it) at /, the files of its
// assets/ folder at /assets/NAME, the requests under /desk/ (GET and POST) to the program's
// handler (WebPage::desk), 404 for anything else; each response with a
// Content-Security-Policy that allows only the page's own files and the WebSocket. The
// upgrade is taken only from the page's own origin, with the subprotocol "bbshost".
//
// From then on keys, screen, output buffer and time-outs are the byte-stream line's, as
// telnet's: binary frames both ways. From the page, the first byte of a frame says what it
// holds: 0x00 keys as a UTF-8 xterm sends them, 0x01 the terminal's size (columns, rows, 16
// bits each, big-endian). To the page, the terminal's bytes in UTF-8. A text frame, a frame
// of another kind or one over kMaxFrame bytes ends the line (close 1003 or 1009); the page
// is pinged every pingSeconds and lost when it answers no ping within as long again.
//
// Built as web_line.so apart from the program, as the SSH line is (ssh_caller.h), so that
// only a listener with an HTTP port maps libwebsockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bbshost/line/stream_caller.h"
#include "bbshost/line/web_request.h"

namespace bbshost {

struct WebPage {
  std::string folder;   // index.html and assets/, ending in '/'
  std::string bbsName;  // put, HTML-escaped, where index.html says {{BBS_NAME}}
  // The origin a WebSocket upgrade must come from ("https://bbs.example.org"); empty: the
  // host the page came from, http:// or https:// and the Host header.
  std::string origin;
  // Answers the requests under /desk/ (GET and POST, the body read only when it is at most
  // kMaxDeskBody bytes: a longer one is answered 413 unread); none: they are 404.
  WebHandler desk;
};

struct WebOptions {
  // A request that has not asked for the WebSocket within this: the connection is closed.
  int requestMs = 20'000;
  int pingSeconds = 30;
};

// What the connection said, for the log and the node.
struct WebCallerFacts {
  std::string userAgent;  // cleaned as a terminal type is
  std::string origin;
};

// The HTML text with {{BBS_NAME}} replaced by name, HTML-escaped.
std::string PageWithName(const std::string& html, const std::string& name);
// Whether path is the desk's: "/desk" or under "/desk/".
bool DeskPath(const std::string& path);
// Whether NAME may be asked for under /assets/: letters, digits, '-', '_' and '.', no '/', not
// beginning with '.'.
bool AssetNameAllowed(const std::string& name);
// The Content-Type of an asset by its name's extension; empty for a kind not served.
const char* AssetContentType(const std::string& name);
// What a size report asks for, brought into the sizes a terminal can have.
LineSize ClampedSize(int columns, int rows);

inline constexpr size_t kMaxWebFrame = 4096;
inline constexpr char kWebSubprotocol[] = "bbshost";
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; "
    "connect-src 'self' ws: wss:";

// What web_line.so hands the program: the browser line's entry points.
struct WebLineEntries {
  uint32_t version;
  uint32_t streamCallerSize;
  // Serves HTTP on the accepted socket (taken over, closed with the line) until the page's
  // WebSocket is up: then the line. nullptr when the connection ended without one (pages
  // served, a request refused, a time-out): why then says what happened when it is worth a
  // line of the log.
  std::unique_ptr<StreamCaller> (*accept)(int socketFd, const WebPage& page, LogSink log, StreamOptions options,
                                          WebOptions web, WebCallerFacts& facts, std::string* why);
  // Ends a line the node never takes: message shown as terminal text, then a close 1000
  // with reason.
  void (*turnAway)(std::unique_ptr<StreamCaller> line, const std::string& message, const std::string& reason);
};
inline constexpr uint32_t kWebLineVersion = 2;
inline constexpr char kWebLineEntry[] = "bbshost_web_line";

}  // namespace bbshost

extern "C" const bbshost::WebLineEntries* bbshost_web_line();
