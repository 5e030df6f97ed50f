/*
 * Runs a libwebsockets client on the test's own thread, with no thread in the background. The
 * library calls Callback from inside its own functions, chiefly the lws_service in pump, and
 * Callback records events in the flags, the raw data and the emulated screen. The waiting methods
 * pump in a loop until these show what they want, the line closes or time is up. Going out,
 * sendFrame queues frames and Callback writes them when the socket can take them.
 */
#include "tests/ws_client.h"

#include <libwebsockets.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

WsClient::WsClient() : screen_(25, 80) {}

// Destroying the context can still call Callback; the members it touches are alive here, as they
// go only after this body.
WsClient::~WsClient() {
  if (context_) lws_context_destroy(context_);
}

int WsClient::Callback(struct lws* wsi, int reason, void* /*user*/, void* in, size_t len) {
  struct lws_context* context = lws_get_context(wsi);
  auto* self = context ? static_cast<WsClient*>(lws_context_user(context)) : nullptr;
  if (!self) return 0;
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED: self->established_ = true; return 0;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      // A refusal is an answer that is no 101; a port nobody listens on yet is tried again.
      self->error_ =
          in ? std::string(static_cast<const char*>(in), strnlen(static_cast<const char*>(in), len ? len : 256)) : "";
      // A message without "connect" in it counts as a refusal and makes connect give up;
      // otherwise, or with no message, connect tries again.
      self->refused_ = in && std::strstr(static_cast<const char*>(in), "connect") == nullptr;
      self->wsi_ = nullptr;
      self->closed_ = true;
      return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      const std::string bytes(static_cast<const char*>(in), len);
      self->data_ += bytes;
      self->screen_.feed(bytes);
      return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
      // The payload is a two-byte status, high byte first, then the reason: 0x03 0xE8 gives 3 *
      // 256 + 232 = 1000. A shorter payload leaves both fields as they were.
      if (len >= 2) {
        const auto* b = static_cast<const unsigned char*>(in);
        self->closeCode_ = b[0] << 8 | b[1];
        self->closeReason_.assign(static_cast<const char*>(in) + 2, len - 2);
      }
      return 0;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      if (self->out_.empty()) return 0;
      const Frame frame = std::move(self->out_.front());
      self->out_.pop_front();
      // lws_write puts the frame header into the LWS_PRE bytes in front of the payload, so that
      // room must exist.
      std::vector<unsigned char> buffer(LWS_PRE + frame.payload.size());
      std::memcpy(buffer.data() + LWS_PRE, frame.payload.data(), frame.payload.size());
      if (lws_write(wsi, buffer.data() + LWS_PRE, frame.payload.size(),
                    frame.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) < 0)
        return -1;
      // One frame goes out per writeable callback, so the next one needs another.
      if (!self->out_.empty()) lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY:
      if (wsi == self->wsi_) {
        self->wsi_ = nullptr;
        self->closed_ = true;
      }
      return 0;
    default: return 0;
  }
}

bool WsClient::connect(int port, const Options& options, double seconds) {
  lws_set_log_level(0, nullptr);
  static const struct lws_protocols kProtocols[] = {
      {"bbshost", reinterpret_cast<lws_callback_function*>(&WsClient::Callback), 0, 65536, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string origin = options.origin == "page" ? "http://" + host : options.origin;
  const auto start = std::chrono::steady_clock::now();
  while (Since(start) < seconds) {
    // Each attempt takes a fresh context. Destroying the old one can make Callback set closed_, so
    // the flags are cleared only afterwards.
    if (context_) lws_context_destroy(context_);
    struct lws_context_creation_info info {};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.user = this;
    info.fd_limit_per_thread = 8;
    // The Origin as given, scheme and all (by default libwebsockets puts http:// in front).
    info.options = LWS_SERVER_OPTION_JUST_USE_RAW_ORIGIN;
    context_ = lws_create_context(&info);
    if (!context_) return false;
    established_ = refused_ = closed_ = false;
    struct lws_client_connect_info c {};
    c.context = context_;
    c.address = "127.0.0.1";
    c.port = port;
    c.path = options.path.c_str();
    c.host = host.c_str();
    c.origin = origin.empty() ? nullptr : origin.c_str();
    c.protocol = options.protocol.empty() ? nullptr : options.protocol.c_str();
    c.pwsi = &wsi_;
    if (!lws_client_connect_via_info(&c)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    while (!established_ && !closed_ && Since(start) < seconds) pump(20);
    if (established_) return true;
    if (refused_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void WsClient::sendFrame(const std::string& payload, bool binary) {
  if (!wsi_) return;
  out_.push_back({payload, binary});
  lws_callback_on_writable(wsi_);
  // Out before the test goes on, so that what it sends next comes after it.
  const auto start = std::chrono::steady_clock::now();
  while (wsi_ && !out_.empty() && Since(start) < 5) pump(10);
}

// The count builds a real zero byte ahead of the keys; a "\0" literal would convert to an empty
// string.
void WsClient::send(const std::string& keys) { sendFrame(std::string(1, '\0') + keys); }

// Columns and rows follow the leading 1 as 16-bit values, high byte first: 300 by 50 goes out as
// 1, 1, 44, 0, 50.
void WsClient::sendSize(int columns, int rows) {
  const char frame[] = {1, static_cast<char>(columns >> 8), static_cast<char>(columns & 0xFF),
                        static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF)};
  sendFrame(std::string(frame, sizeof frame));
}

void WsClient::pump(int ms) {
  if (!context_ || (closed_ && !wsi_)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // The wait is ours, bounded; lws_service with -1 only does what has come.
  const int fd = wsi_ ? lws_get_socket_fd(wsi_) : -1;
  // POLLOUT is asked for only while frames are queued: an idle socket is usually writable, so poll
  // would return at once and the waiting loops would spin.
  pollfd p{fd, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
  if (fd >= 0)
    poll(&p, 1, ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  lws_service(context_, -1);
}

bool WsClient::waitFor(const std::string& text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!screen_.contains(text)) {
    if (closed_ || Since(start) >= seconds) return screen_.contains(text);
    pump(50);
  }
  return true;
}

// data_ is never emptied, so text that came before the call counts as well.
bool WsClient::waitForRaw(const std::string& text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (data_.find(text) == std::string::npos) {
    if (closed_ || Since(start) >= seconds) return data_.find(text) != std::string::npos;
    pump(50);
  }
  return true;
}

// A failed connection and close() set closed_ too, so after either this returns true at once.
bool WsClient::waitForClose(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!closed_ && Since(start) < seconds) pump(50);
  return closed_;
}

void WsClient::close() {
  if (context_) lws_context_destroy(context_);
  context_ = nullptr;
  wsi_ = nullptr;
  closed_ = true;
}
