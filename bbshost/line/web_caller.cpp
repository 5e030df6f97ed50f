/*
 * Turns one accepted TCP socket into a byte-stream line whose far end is a browser page. start()
 * hands the socket to libwebsockets and pumps it, answering HTTP requests, until a WebSocket is
 * established, the connection ends or time runs out. Events come back through one static Callback,
 * which finds the WebCaller by the context's user pointer. Keys go from onReceive through
 * onMessage to the base class; screen bytes go from the base class's queue through writeConnection
 * into staged_, and onWritable sends them. Closing is also done from callbacks, so endConnection
 * has to keep pumping until the socket object is gone.
 */
#include "bbshost/line/web_caller.h"

#include <fcntl.h>
#include <libwebsockets.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "bbshost/line/local_console.h"

namespace bbshost {

namespace {

// Screen bytes leave in frames of at most this many.
constexpr size_t kFrameChunk = size_t{16} * 1024;
// What a response's headers take at most.
constexpr size_t kHeaderRoom = 2048;
// The biggest file served: the page's script is some hundreds of kilobytes.
constexpr off_t kMaxAssetBytes = off_t{8} * 1024 * 1024;
// The longest single wait while HTTP is served, so start() looks at its deadline and at
// StopRequested() about this often even on a silent connection.
constexpr int kHttpPollMs = 250;
constexpr int kCloseWaitMs = 1000;
constexpr int kFirstSizeMs = 500;
constexpr char kFrameKeys = 0x00, kFrameSize = 0x01;

std::string ReadFile(const std::string& path, bool& ok) {
  ok = false;
  std::string text;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the regular-file test below then turns both down.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return text;
  struct stat st {};
  // Kind and size are taken from the open descriptor, not the path, so they describe the very file
  // that is read. A file over the limit leaves ok false, and the browser gets a 404.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxAssetBytes) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (ssize_t n; got < text.size() && (n = read(fd, text.data() + got, text.size() - got)) > 0;)
      got += static_cast<size_t>(n);
    // A file that shrank after fstat ends the loop early; the cut drops the zero bytes resize()
    // had put in. An empty file gives empty text with ok true, so callers have to look at ok, not
    // at the text.
    text.resize(got);
    ok = true;
  }
  close(fd);
  return text;
}

// Compares without regard to case. The sizes come first because std::equal reads b for as long as
// a lasts; the casts are there because tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A header's value, or empty when it is absent or longer than 4096 bytes: callers cannot tell the
// two apart. The buffer has one byte more than the value for the NUL that lws_hdr_copy writes, and
// the last resize takes it off again.
std::string Header(struct lws* wsi, enum lws_token_indexes token) {
  const int length = lws_hdr_total_length(wsi, token);
  if (length <= 0 || length > 4096) return "";
  std::string value(static_cast<size_t>(length) + 1, '\0');
  const int copied = lws_hdr_copy(wsi, value.data(), length + 1, token);
  value.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return value;
}

// The headers of every answer, then extra's (a desk's answer) when given; length -1: none, for
// a stream that ends with the connection. false when they do not fit.
bool AddHeaders(struct lws* wsi, unsigned status, const char* type, long long length, const WebResponse* extra,
                unsigned char** p, unsigned char* end) {
  // libwebsockets wants the colon as part of the name. Each call moves *p forward, and one that
  // would pass end fails, so the whole answer is given up instead of going out with headers
  // missing.
  auto named = [&](const char* name, const char* value) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value),
                                       static_cast<int>(std::strlen(value)), p, end) == 0;
  };
  if (lws_add_http_header_status(wsi, status, p, end) ||
      lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CONTENT_TYPE, reinterpret_cast<const unsigned char*>(type),
                                   static_cast<int>(std::strlen(type)), p, end) ||
      (length >= 0 && lws_add_http_header_content_length(wsi, static_cast<lws_filepos_t>(length), p, end)) ||
      !named("content-security-policy:", kContentSecurityPolicy) || !named("x-content-type-options:", "nosniff") ||
      !named("cache-control:", "no-cache") || !named("connection:", "close"))
    return false;
  if (!extra) return true;
  if (!extra->location.empty() && !named("location:", extra->location.c_str())) return false;
  for (const std::string& cookie : extra->setCookies)
    if (!named("set-cookie:", cookie.c_str())) return false;
  return named("referrer-policy:", "same-origin") && named("x-frame-options:", "DENY");
}

}  // namespace

// The slash in the second test matters: "/desk/users" is the desk's, "/desktop" is not.
bool DeskPath(const std::string& path) { return path == "/desk" || path.starts_with("/desk/"); }

// Only html is searched, and from jumps past each placeholder, so a name that itself contains
// {{BBS_NAME}} is not expanded again. For "a{{BBS_NAME}}b" and the name "X": at is 1, from becomes
// 13, and the result is "aXb".
std::string PageWithName(const std::string& html, const std::string& name) {
  const std::string escaped = HtmlEscaped(name);
  static constexpr std::string_view kPlaceholder = "{{BBS_NAME}}";
  std::string page;
  size_t from = 0;
  for (size_t at; (at = html.find(kPlaceholder, from)) != std::string::npos; from = at + kPlaceholder.size())
    page.append(html, from, at - from).append(escaped);
  return page.append(html, from);
}

// The name is appended to a folder path by onHttp. Without '/' it cannot reach another folder, and
// the ban on a leading '.' shuts out ".." and hidden files.
bool AssetNameAllowed(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.';
  });
}

const char* AssetContentType(const std::string& name) {
  static constexpr struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".map", "application/json"},
  };
  // The length test leaves a bare ".js" without a type. Only the end of the name counts, so
  // "app.js.map" is served as JSON. No match gives an empty string, not nullptr, and onHttp relies
  // on that when it tests *type.
  for (const auto& t : kTypes)
    if (name.size() > std::strlen(t.extension) && name.ends_with(t.extension)) return t.type;
  return "";
}

LineSize ClampedSize(int columns, int rows) {
  return {std::clamp(columns, StreamCaller::kMinColumns, StreamCaller::kMaxColumns),
          std::clamp(rows, StreamCaller::kMinRows, StreamCaller::kMaxRows)};
}

// One object lives through two phases: HTTP, which uses desk_, events_ and body_, then the
// WebSocket, which uses message_ and staged_; established_ marks the change. No lock guards the
// members: callbacks run inside the libwebsockets calls made here, on the calling thread.
class WebCaller : public StreamCaller {
 public:
  // The base class is built before the members, so log is still whole when StreamCaller is given
  // it, and only afterwards moved into log_.
  WebCaller(LogSink log, const StreamOptions& options, const WebPage& page, const WebOptions& web)
      : StreamCaller(log, options), log_(std::move(log)), page_(page), web_(web) {}
  // Destroying the context closes the adopted connection and may still run callbacks on this
  // object, which works because the members outlive the destructor's body. fd_ is still set only
  // when start() got no context, and is then closed here.
  ~WebCaller() override {
    if (context_) lws_context_destroy(context_);
    if (fd_ >= 0) close(fd_);
  }

  // Serves HTTP until the WebSocket is up; false when the connection ended without it.
  bool start(int socketFd, std::string& why);
  const WebCallerFacts& facts() const { return facts_; }
  const std::string& terminalType() const override { return terminalType_; }
  void turnAway(const std::string& message, const std::string& reason);

 protected:
  ssize_t writeConnection(const char* data, size_t size, std::string& why) override;
  void service(int timeoutMs) override;
  void endConnection() override;

 private:
  static int Callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len);
  int onCallback(struct lws* wsi, enum lws_callback_reasons reason, void* in, size_t len);
  int onHttp(struct lws* wsi, const char* uri);
  // A request under /desk/: GET answered at once, POST once its body is in.
  int onDesk(struct lws* wsi, const std::string& path, bool post);
  int onDeskBody(struct lws* wsi, const void* in, size_t len);
  int answerDesk(struct lws* wsi);
  // The headers of an event stream (no length: it ends with the connection), then events_.
  int startEvents(struct lws* wsi, std::function<std::string()> events);
  int onUpgrade(struct lws* wsi);
  int onReceive(struct lws* wsi, const void* in, size_t len);
  int onMessage(struct lws* wsi);
  int onWritable(struct lws* wsi);
  int httpWritable(struct lws* wsi);
  // Answers with status and body; a short body goes out with the headers at once, a long one
  // as the connection takes it. refusal: an upgrade's, whose transaction libwebsockets ends.
  int respond(struct lws* wsi, unsigned status, const char* type, std::string body, bool refusal = false,
              const WebResponse* extra = nullptr);
  // Ends the WebSocket with code from inside a callback: the line is lost, said once.
  int refuse(struct lws* wsi, enum lws_close_status code, const char* reason, const std::string& logText);
  // Polls the socket (and the wake descriptor) up to ms, then lets libwebsockets do what came.
  void pump(int ms);
  bool wantsToWrite() const;
  // An HTTP answer is on its way: the rest of its body, or what libwebsockets holds of it.
  bool responding() const;

  LogSink log_;
  WebPage page_;
  WebOptions web_;
  WebCallerFacts facts_;
  std::string terminalType_ = "xterm-256color";  // what the page's terminal is
  // libwebsockets keeps a pointer to this policy, so it is a member and not a local of start().
  lws_retry_bo_t retry_{};
  struct lws_context* context_ = nullptr;
  struct lws* wsi_ = nullptr;
  int fd_ = -1;      // until libwebsockets has taken it
  int socket_ = -1;  // the connection's descriptor, libwebsockets's

  bool established_ = false;
  bool closed_ = false;      // the connection is gone
  bool peerClosed_ = false;  // the page closed it
  int64_t lastPongMs_ = 0;

  // The desk's request while its body comes in.
  WebRequest desk_;
  // The Content-Length the POST announced: onDeskBody lets no more than this into desk_.body.
  size_t deskBodyLength_ = 0;
  // True from the moment a POST's headers are accepted until it is answered or refused. Body
  // callbacks outside that span end the connection, and a completion callback then does nothing.
  bool deskWaiting_ = false;
  std::function<std::string()> events_;  // an event stream under way
  int64_t nextEventMs_ = 0;

  // The HTTP response on its way.
  std::string body_;
  size_t bodySent_ = 0;

  std::string message_;                // the frame being received
  std::vector<unsigned char> staged_;  // a frame to send: LWS_PRE bytes of room, then its data
  // A page may report its size over and over, so only the first one that had to be clamped is
  // logged.
  bool sizeClampLogged_ = false;
  bool sizeTold_ = false;
  bool closing_ = false;      // once what is staged is out, close with closeReason_
  bool closingDown_ = false;  // the close is under way: nothing more is sent
  std::string closeReason_ = "goodbye";
};

bool WebCaller::start(int socketFd, std::string& why) {
  fd_ = socketFd;
  socket_ = socketFd;
  // This setting belongs to the whole process, not to one context: it silences the library's own
  // log for every line.
  lws_set_log_level(0, nullptr);
  // libwebsockets keeps pointers into this table, hence static. Plain HTTP goes to the first
  // entry; an upgraded connection goes to the entry whose name matches its subprotocol.
  static const struct lws_protocols kProtocols[] = {
      {"http", Callback, 0, 0, 0, nullptr, 0},
      {kWebSubprotocol, Callback, 0, kMaxWebFrame, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  // With pingSeconds 30, a connection quiet for 30 s is pinged and one without a sign of life for
  // 60 s is dropped. Both fields have 16 bits, so twice pingSeconds must fit in them.
  retry_.secs_since_valid_ping = static_cast<uint16_t>(web_.pingSeconds);
  retry_.secs_since_valid_hangup = static_cast<uint16_t>(web_.pingSeconds * 2);
  struct lws_context_creation_info info {};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.user = this;
  info.retry_and_idle_policy = &retry_;
  // One connection: a table for the descriptor limit of the process would be megabytes.
  info.fd_limit_per_thread = 8;
  context_ = lws_create_context(&info);
  if (!context_) {
    why = "cannot serve the browser: libwebsockets has no context";
    return false;
  }
  fd_ = -1;  // adopted or closed by the adoption
  wsi_ = lws_adopt_socket_vhost(lws_get_vhost_by_name(context_, "default"), socketFd);
  if (!wsi_) {
    why = "cannot serve the browser: libwebsockets does not take the connection";
    return false;
  }
  // An answer under way at the deadline may finish, if the browser reads it within as long again.
  const int64_t end = NowMs() + web_.requestMs, answered = end + web_.requestMs;
  // With requestMs 20000 the loop ends at 20 s, or at 40 s while an answer is still going out. An
  // event stream leaves body_ empty, so it counts as responding only while libwebsockets holds
  // unsent bytes of it, and otherwise ends at 20 s too.
  for (int64_t now = NowMs();
       !established_ && !closed_ && !StopRequested() && (now < end || (responding() && now < answered)); now = NowMs())
    pump(kHttpPollMs);
  if (established_ && !closed_) {
    // The page says its size as soon as it is open: the node's first screen is for that size.
    for (const int64_t sized = NowMs() + kFirstSizeMs; !sizeTold_ && !ended() && NowMs() < sized;) pump(20);
    return !ended();
  }
  // When the connection simply closed, as after a page has been served, why stays empty and there
  // is nothing to log.
  if (!closed_) why = "the browser asked for nothing within " + std::to_string(web_.requestMs / 1000) + " s";
  return false;
}

// The sessions have no data of their own (size 0 in the table), so the object comes from the
// context, where start() put it as info.user. Callbacks that come without it go to the library's
// default handler.
int WebCaller::Callback(struct lws* wsi, enum lws_callback_reasons reason, void* /*user*/, void* in, size_t len) {
  struct lws_context* context = lws_get_context(wsi);
  auto* self = context ? static_cast<WebCaller*>(lws_context_user(context)) : nullptr;
  if (!self) return lws_callback_http_dummy(wsi, reason, nullptr, in, len);
  return self->onCallback(wsi, reason, in, len);
}

// A nonzero result tells libwebsockets to close the connection, so the handlers below return -1
// both for failures and for endings they intend.
int WebCaller::onCallback(struct lws* wsi, enum lws_callback_reasons reason, void* in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_HTTP: return onHttp(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_WRITEABLE: return httpWritable(wsi);
    case LWS_CALLBACK_HTTP_BODY: return onDeskBody(wsi, in, len);
    case LWS_CALLBACK_HTTP_BODY_COMPLETION: return deskWaiting_ ? answerDesk(wsi) : 0;
    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE: return onUpgrade(wsi);
    case LWS_CALLBACK_ADD_HEADERS: {
      // The upgrade's own response carries the page's headers too.
      auto* args = static_cast<struct lws_process_html_args*>(in);
      auto** p = reinterpret_cast<unsigned char**>(&args->p);
      unsigned char* end = *p + args->max_len;
      if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>("content-security-policy:"),
                                      reinterpret_cast<const unsigned char*>(kContentSecurityPolicy),
                                      static_cast<int>(std::strlen(kContentSecurityPolicy)), p, end) ||
          lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>("x-content-type-options:"),
                                      reinterpret_cast<const unsigned char*>("nosniff"), 7, p, end))
        return -1;
      return 0;
    }
    case LWS_CALLBACK_ESTABLISHED:
      established_ = true;
      lastPongMs_ = NowMs();
      return 0;
    case LWS_CALLBACK_RECEIVE: return onReceive(wsi, in, len);
    case LWS_CALLBACK_RECEIVE_PONG: lastPongMs_ = NowMs(); return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: return onWritable(wsi);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: peerClosed_ = true; return 0;
    case LWS_CALLBACK_CLOSED:
      // A line that was hung up from this side, or is already closed, reports no loss. Otherwise
      // the cause is worked out: with pingSeconds 30, a last pong 59 s old or more means the 60 s
      // limit struck, one second being allowed for timing.
      if (!closed_ && !hungUp()) {
        if (peerClosed_)
          lose("lost line: the browser closed the connection");
        else if (NowMs() - lastPongMs_ >= int64_t{web_.pingSeconds} * 2000 - 1000)
          lose("lost line: the browser answered no ping for " + std::to_string(web_.pingSeconds) + " s");
        else
          lose("lost line: the connection to the browser ended");
      }
      closed_ = true;
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      // From here on the pointer would dangle. Clearing wsi_ makes pump() and writeConnection()
      // stop using it and ends the wait in endConnection(); closed_ ends the loop in start(), also
      // for a connection that never became a WebSocket.
      if (wsi == wsi_) {
        wsi_ = nullptr;
        closed_ = true;
      }
      return 0;
    default: return lws_callback_http_dummy(wsi, reason, nullptr, in, len);
  }
}

int WebCaller::onHttp(struct lws* wsi, const char* uri) {
  // GET, and POST for the desk: HEAD and the rest have no URI under these tokens.
  const bool post = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0;
  const int length = lws_hdr_total_length(wsi, post ? WSI_TOKEN_POST_URI : WSI_TOKEN_GET_URI);
  // A NUL decoded from %00 would cut the path short of what was asked for.
  if (length <= 0 || !uri || std::strlen(uri) != static_cast<size_t>(length))
    return respond(wsi, 404, "text/plain", "Not found\n");
  const std::string path(uri);
  // The desk is tried before POST is refused, since it alone takes POST. Without a handler its
  // paths fall through to the 404 like unknown ones.
  if (page_.desk && DeskPath(path)) return onDesk(wsi, path, post);
  if (post) return respond(wsi, 404, "text/plain", "Not found\n");
  if (path == "/") {
    bool ok = false;
    const std::string html = ReadFile(page_.folder + "index.html", ok);
    if (!ok) {
      if (log_) log_(0, "cannot serve the page: no " + page_.folder + "index.html");
      return respond(wsi, 404, "text/plain", "Not found\n");
    }
    return respond(wsi, 200, "text/html; charset=utf-8", PageWithName(html, page_.bbsName));
  }
  static constexpr std::string_view kAssets = "/assets/";
  if (path.starts_with(kAssets)) {
    const std::string name = path.substr(kAssets.size());
    const char* type = AssetContentType(name);
    // Both tests come before the disk is touched. "/assets/x/y.js" gives the name "x/y.js", which
    // has a type but is refused for its '/', and ends in the 404 below.
    if (AssetNameAllowed(name) && *type) {
      bool ok = false;
      std::string body = ReadFile(page_.folder + "assets/" + name, ok);
      if (ok) return respond(wsi, 200, type, std::move(body));
    }
  }
  return respond(wsi, 404, "text/plain", "Not found\n");
}

int WebCaller::onDesk(struct lws* wsi, const std::string& path, bool post) {
  desk_ = WebRequest{};
  desk_.method = post ? "POST" : "GET";
  desk_.path = path;
  char peer[64] = "";
  lws_get_peer_simple(wsi, peer, sizeof peer);
  desk_.peer = peer;
  static constexpr struct {
    const char* name;
    enum lws_token_indexes token;
  } kHeaders[] = {
      {"host", WSI_TOKEN_HOST},
      {"origin", WSI_TOKEN_ORIGIN},
      {"cookie", WSI_TOKEN_HTTP_COOKIE},
      {"content-type", WSI_TOKEN_HTTP_CONTENT_TYPE},
      {"content-length", WSI_TOKEN_HTTP_CONTENT_LENGTH},
      {"user-agent", WSI_TOKEN_HTTP_USER_AGENT},
      {"referer", WSI_TOKEN_HTTP_REFERER},
      {"accept", WSI_TOKEN_HTTP_ACCEPT},
  };
  // An absent header gets no entry, and the keys are lower case, so the lookups here and in
  // answerDesk use lower-case names.
  for (const auto& h : kHeaders)
    if (std::string value = Header(wsi, h.token); !value.empty()) desk_.headers[h.name] = std::move(value);
  if (auto it = desk_.headers.find("cookie"); it != desk_.headers.end()) desk_.cookies = CookieFields(it->second);
  // libwebsockets has decoded each argument already.
  char arg[1024];
  for (int i = 0; lws_hdr_copy_fragment(wsi, arg, sizeof arg, WSI_TOKEN_HTTP_URI_ARGS, i) > 0; ++i) {
    const std::string_view pair(arg);
    const size_t eq = pair.find('=');
    // The split is at the first '=': "a=1=2" gives "a" the value "1=2". An argument without '=' is
    // stored whole as the name, with an empty value.
    desk_.query[std::string(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
  }
  if (!post) return answerDesk(wsi);
  const std::string length = desk_.headers.count("content-length") ? desk_.headers["content-length"] : "";
  // Only digits pass, so no sign or space reaches stoull, and twelve of them fit easily in 64
  // bits, so it cannot throw. The -1 after the answer ends the connection, because the body that
  // may follow is not going to be read.
  if (length.empty() || length.size() > 12 ||
      !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    respond(wsi, 411, "text/plain", "Length required\n");
    return -1;
  }
  deskBodyLength_ = std::stoull(length);
  if (deskBodyLength_ > kMaxDeskBody) {
    if (log_) log_(1, "desk: a POST of " + length + " bytes from " + desk_.peer + " refused unread (413)");
    // The body is never read: the connection ends with the answer, or it would be taken for
    // the next request.
    respond(wsi, 413, "text/plain", "Request too large\n");
    return -1;
  }
  if (deskBodyLength_ == 0) return answerDesk(wsi);
  desk_.body.reserve(deskBodyLength_);
  deskWaiting_ = true;
  return 0;
}

int WebCaller::onDeskBody(struct lws* wsi, const void* in, size_t len) {
  if (!deskWaiting_) return -1;
  // Checked before appending: with 10 bytes announced and 8 held, a piece of 3 is refused and
  // desk_.body stays at 8. Clearing deskWaiting_ keeps a later completion callback from answering
  // a second time.
  if (desk_.body.size() + len > deskBodyLength_) {
    deskWaiting_ = false;
    respond(wsi, 400, "text/plain", "The body is longer than its Content-Length\n");
    return -1;
  }
  desk_.body.append(static_cast<const char*>(in), len);
  return 0;
}

int WebCaller::answerDesk(struct lws* wsi) {
  deskWaiting_ = false;
  auto type = desk_.headers.find("content-type");
  // Only the start of the type is compared, so a charset parameter after it does no harm. For
  // other types form stays empty and the handler has the raw body.
  if (desk_.method == "POST" && type != desk_.headers.end() &&
      type->second.starts_with("application/x-www-form-urlencoded"))
    desk_.form = FormFields(desk_.body);
  // The handler runs inside the callback, so nothing else on this connection moves until it
  // returns.
  WebResponse answer = page_.desk(desk_);
  desk_ = WebRequest{};
  if (answer.events && answer.status == 200) return startEvents(wsi, std::move(answer.events));
  // The body has been moved out by the time answer is used as extra; that works because AddHeaders
  // reads only its location and cookies.
  return respond(wsi, static_cast<unsigned>(answer.status), answer.contentType.c_str(), std::move(answer.body), false,
                 &answer);
}

int WebCaller::startEvents(struct lws* wsi, std::function<std::string()> events) {
  std::vector<unsigned char> buffer(LWS_PRE + kHeaderRoom);
  unsigned char* start = buffer.data() + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = start + kHeaderRoom;
  if (!AddHeaders(wsi, 200, "text/event-stream", -1, nullptr, &p, end) || lws_finalize_http_header(wsi, &p, end))
    return -1;
  if (lws_write(wsi, start, static_cast<size_t>(p - start), LWS_WRITE_HTTP_HEADERS) < 0) return -1;
  events_ = std::move(events);
  // Zero is in the past, so the first writable callback asks for events at once instead of waiting
  // out an interval.
  nextEventMs_ = 0;
  lws_callback_on_writable(wsi);
  return 0;
}

int WebCaller::onUpgrade(struct lws* wsi) {
  if (Header(wsi, WSI_TOKEN_GET_URI) != "/ws") {
    respond(wsi, 404, "text/plain", "Not found\n", true);
    return 1;
  }
  const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN), host = Header(wsi, WSI_TOKEN_HOST);
  facts_.origin = origin;
  facts_.userAgent = CleanTerminalType(Header(wsi, WSI_TOKEN_HTTP_USER_AGENT));
  const bool fromPage =
      !origin.empty() && (page_.origin.empty() ? !host.empty() && (SameText(origin, "http://" + host) ||
                                                                   SameText(origin, "https://" + host))
                                               : SameText(origin, page_.origin));
  if (!fromPage) {
    if (log_)
      log_(1, "browser refused: the WebSocket was asked for from " +
                  (origin.empty() ? std::string("no origin") : "the origin \"" + CleanTerminalType(origin) + "\""));
    respond(wsi, 403, "text/plain", "Forbidden\n", true);
    return 1;
  }
  const std::string protocols = Header(wsi, WSI_TOKEN_PROTOCOL);
  if (protocols.find(kWebSubprotocol) == std::string::npos) {
    respond(wsi, 400, "text/plain", "The subprotocol bbshost is needed\n", true);
    return 1;
  }
  return 0;
}

int WebCaller::respond(struct lws* wsi, unsigned status, const char* type, std::string body, bool refusal,
                       const WebResponse* extra) {
  // lws_write needs LWS_PRE writable bytes before the data. "Not found" and its newline, 10 bytes,
  // get room behind the headers and leave in one write; a body of 5000 bytes gets none here and
  // goes out through httpWritable.
  std::vector<unsigned char> buffer(LWS_PRE + kHeaderRoom + (body.size() <= kHeaderRoom ? body.size() : 0));
  unsigned char* start = buffer.data() + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = start + kHeaderRoom;
  if (!AddHeaders(wsi, status, type, static_cast<long long>(body.size()), extra, &p, end)) return -1;
  if (lws_finalize_http_header(wsi, &p, end)) return -1;
  if (body.size() <= kHeaderRoom) {
    std::memcpy(p, body.data(), body.size());
    p += body.size();
    if (lws_write(wsi, start, static_cast<size_t>(p - start), LWS_WRITE_HTTP_HEADERS) < 0) return -1;
    if (refusal) return 0;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  if (lws_write(wsi, start, static_cast<size_t>(p - start), LWS_WRITE_HTTP_HEADERS) < 0) return -1;
  body_ = std::move(body);
  bodySent_ = 0;
  lws_callback_on_writable(wsi);
  return 0;
}

int WebCaller::httpWritable(struct lws* wsi) {
  if (events_) {
    // Writable callbacks can come before the next events are due. They are dropped without asking
    // for another, because pump() asks again once the time has come.
    if (NowMs() < nextEventMs_) return 0;
    nextEventMs_ = NowMs() + kEventPollMs;
    const std::string text = events_();
    if (text.empty()) return 0;
    std::vector<unsigned char> buffer(LWS_PRE + text.size());
    std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
    return lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_HTTP) < 0 ? -1 : 0;
  }
  if (bodySent_ >= body_.size()) return 0;
  // A body of 40000 bytes goes out as 16384, 16384 and 7232, one piece for each writable callback.
  // The last one is marked final, which tells libwebsockets that the answer is complete.
  const size_t n = std::min(kFrameChunk, body_.size() - bodySent_);
  std::vector<unsigned char> buffer(LWS_PRE + n);
  std::memcpy(buffer.data() + LWS_PRE, body_.data() + bodySent_, n);
  bodySent_ += n;
  const bool last = bodySent_ >= body_.size();
  if (lws_write(wsi, buffer.data() + LWS_PRE, n, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) < 0) return -1;
  if (!last) {
    lws_callback_on_writable(wsi);
    return 0;
  }
  body_.clear();
  bodySent_ = 0;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// The close code and reason are set first; the -1, passed on by the callback, is what makes
// libwebsockets close with them. Callers therefore have to return this result.
int WebCaller::refuse(struct lws* wsi, enum lws_close_status code, const char* reason, const std::string& logText) {
  lws_close_reason(wsi, code, reinterpret_cast<unsigned char*>(const_cast<char*>(reason)), std::strlen(reason));
  lose(logText);
  // libwebsockets sends the close frame as the connection takes it: endConnection waits for it.
  closingDown_ = true;
  return -1;
}

int WebCaller::onReceive(struct lws* wsi, const void* in, size_t len) {
  if (!lws_frame_is_binary(wsi))
    return refuse(wsi, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE, "binary frames only",
                  "the browser sent a text frame: the line is closed (1003)");
  // The bytes still to come in the frame count too, so an oversized one is refused early: 4000
  // held, 50 arriving and 100 outstanding make 4150, over 4096.
  if (message_.size() + len > kMaxWebFrame ||
      (message_.size() + len + lws_remaining_packet_payload(wsi) > kMaxWebFrame))
    return refuse(
        wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "frame too large",
        "the browser sent a frame over " + std::to_string(kMaxWebFrame) + " bytes: the line is closed (1009)");
  message_.append(static_cast<const char*>(in), len);
  // A message may come in several pieces and several fragments; it is handled only when the last
  // piece of the final fragment is in.
  if (lws_remaining_packet_payload(wsi) > 0 || !lws_is_final_fragment(wsi)) return 0;
  const int result = onMessage(wsi);
  message_.clear();
  return result;
}

int WebCaller::onMessage(struct lws* wsi) {
  if (message_.empty()) return 0;  // nothing: a page keeping the line warm
  const char kind = message_[0];
  if (kind == kFrameKeys) {
    takeData(message_.data() + 1, message_.size() - 1);
    return 0;
  }
  if (kind == kFrameSize && message_.size() == 5) {
    const auto* b = reinterpret_cast<const unsigned char*>(message_.data()) + 1;
    // The bytes 00 50 00 19 after the kind give 80 columns and 25 rows. The unsigned view matters:
    // a signed char would turn bytes from 0x80 up into negative numbers. A size frame of any
    // length but 5 is refused as unknown.
    const int columns = b[0] << 8 | b[1], rows = b[2] << 8 | b[3];
    const LineSize size = ClampedSize(columns, rows);
    if ((size.columns != columns || size.rows != rows) && !sizeClampLogged_) {
      sizeClampLogged_ = true;
      problem("the browser's terminal says it is " + std::to_string(columns) + " x " + std::to_string(rows) +
              ": taken as " + std::to_string(size.columns) + " x " + std::to_string(size.rows));
    }
    reportSize(size.columns, size.rows);
    // Lets start() stop waiting for the first size.
    sizeTold_ = true;
    return 0;
  }
  char what[64];
  std::snprintf(what, sizeof what, "a frame of kind 0x%02x, %zu bytes", static_cast<unsigned char>(kind),
                message_.size());
  return refuse(wsi, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE, "unknown frame",
                std::string("the browser sent ") + what + ": the line is closed (1003)");
}

int WebCaller::onWritable(struct lws* wsi) {
  if (!staged_.empty()) {
    const size_t n = staged_.size() - LWS_PRE;
    if (lws_write(wsi, staged_.data() + LWS_PRE, n, LWS_WRITE_BINARY) < static_cast<int>(n)) {
      lose("lost line: cannot write to the browser");
      closingDown_ = true;
      return -1;
    }
    staged_.clear();
  }
  // Tested after the staged frame has gone, and only with nothing left in the base class's queue,
  // so the close does not overtake the last screen text.
  if (closing_ && pendingBytes() == 0) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, reinterpret_cast<unsigned char*>(closeReason_.data()),
                     closeReason_.size());
    closingDown_ = true;
    return -1;
  }
  return 0;
}

bool WebCaller::wantsToWrite() const { return !staged_.empty() || responding(); }

bool WebCaller::responding() const { return bodySent_ < body_.size() || (wsi_ && lws_partial_buffered(wsi_)); }

void WebCaller::pump(int ms) {
  if (!context_ || !wsi_) return;
  if (events_) {
    // An event stream is asked for its next events as often as they may come.
    ms = std::min(ms, kEventPollMs);
    if (NowMs() >= nextEventMs_) lws_callback_on_writable(wsi_);
  }
  // POLLOUT is asked for only with something to send: an idle socket is nearly always writable,
  // and poll would return at once each time.
  struct pollfd fds[2] = {{socket_, static_cast<short>(POLLIN | (wantsToWrite() ? POLLOUT : 0)), 0},
                          {wakeFd(), POLLIN, 0}};
  poll(fds, wakeFd() >= 0 ? 2 : 1, std::max(ms, 0));
  // Non-blocking: libwebsockets polls its own table, reads, writes and runs its timers (the
  // pings among them).
  lws_service(context_, -1);
}

// Takes at most one frame's worth and returns how much. Of 20000 bytes it stages 16384, and 3616
// stay with the caller. While a frame is still staged it returns 0, meaning try later, which keeps
// a slow browser's backlog in the base class's buffer; -1 means the line is gone.
ssize_t WebCaller::writeConnection(const char* data, size_t size, std::string& why) {
  if (closed_ || closingDown_ || !wsi_) {
    why = "lost line: the connection to the browser ended";
    return -1;
  }
  if (!staged_.empty()) return 0;
  const size_t n = std::min(size, kFrameChunk);
  staged_.resize(LWS_PRE + n);
  std::memcpy(staged_.data() + LWS_PRE, data, n);
  lws_callback_on_writable(wsi_);
  return static_cast<ssize_t>(n);
}

void WebCaller::service(int timeoutMs) {
  if (ended() || hungUp() || closed_) return;
  pump(timeoutMs);
  // pump() may just have sent the staged frame, so the next one is staged here and goes out on a
  // later round.
  if (!ended() && pendingBytes() > 0 && staged_.empty()) writeSome();
}

// After a refusal the close is already under way and only the waiting is left. WSI_DESTROY clears
// wsi_ and ends the loop early; a browser that does not answer holds it for about kCloseWaitMs.
void WebCaller::endConnection() {
  if (!wsi_) return;
  if (!closingDown_) {
    closing_ = true;
    lws_callback_on_writable(wsi_);
  }
  // The close frame leaves, and the page's answer comes, while libwebsockets is served.
  const int64_t end = NowMs() + kCloseWaitMs;
  while (wsi_ && NowMs() < end) pump(50);
}

// The order counts: the reason must be in place before hangUp() starts the close, and the message
// is queued and staged first so that it leaves ahead of the close frame.
void WebCaller::turnAway(const std::string& message, const std::string& reason) {
  closeReason_ = reason;
  const std::string text = "\r\n" + message + "\r\n";
  queue(text.data(), text.size());
  writeSome();
  hangUp();
}

namespace {

std::unique_ptr<StreamCaller> AcceptWeb(int socketFd, const WebPage& page, LogSink log, StreamOptions options,
                                        WebOptions web, WebCallerFacts& facts, std::string* why) {
  // Set whatever the caller chose, since the page's terminal is sent UTF-8.
  options.utf8 = true;
  auto line = std::make_unique<WebCaller>(std::move(log), options, page, web);
  std::string reason;
  // On failure the line is destroyed on return, and the socket with it, so the caller must not
  // close socketFd itself. facts is written only on success.
  if (!line->start(socketFd, reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  facts = line->facts();
  return line;
}

void TurnAwayWeb(std::unique_ptr<StreamCaller> line, const std::string& message, const std::string& reason) {
  // The cast is unchecked: line has to be one that AcceptWeb made. It is held by value, so the
  // line is destroyed when this returns.
  if (line) static_cast<WebCaller&>(*line).turnAway(message, reason);
}

}  // namespace

}  // namespace bbshost

// C linkage keeps the symbol's name plain, so that it can be looked up by the text in
// kWebLineEntry. The table is static and stays valid while the library is loaded, which has to be
// as long as any line from it lives, since their code is in it.
extern "C" const bbshost::WebLineEntries* bbshost_web_line() {
  using namespace bbshost;
  // The version and the size of StreamCaller let the program compare its own idea of the class
  // with the one this library was built with before it uses a line.
  static const WebLineEntries entries{kWebLineVersion, static_cast<uint32_t>(sizeof(StreamCaller)), &AcceptWeb,
                                      &TurnAwayWeb};
  return &entries;
}
