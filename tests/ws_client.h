// A browser's line for tests: a WebSocket client (libwebsockets' client side) that opens
// /ws on a port on this machine as the page does, sends keys and sizes in the page's frames,
// and feeds what it receives into a real terminal emulator (libvterm) of 80 x 25, so that a
// test reads the caller's screen as the page's terminal shows it. Frames the page never
// sends can be sent as well, to see what the server makes of them.
#pragma once

#include <deque>
#include <string>

#include "tests/pty_terminal.h"

struct lws_context;
struct lws;

class WsClient {
 public:
  struct Options {
    // The Origin header: "" for none; "page" (the default) for the page's own,
    // http://127.0.0.1:PORT.
    std::string origin = "page";
    std::string path = "/ws";
    std::string protocol = "bbshost";
  };

  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens the WebSocket, trying again for up to seconds while the server is starting; true
  // once it is up. False when the server refused it (refused() says so) or never answered.
  bool connect(int port, const Options& options, double seconds = 10);
  bool connect(int port) { return connect(port, Options{}); }
  bool refused() const { return refused_; }
  // Why the last connect failed, as libwebsockets said it.
  const std::string& error() const { return error_; }

  // Keys as the page's terminal sends them; a window size as the fit add-on reports it.
  void send(const std::string& keys);
  void sendSize(int columns, int rows);
  // A frame as it is: binary or text.
  void sendFrame(const std::string& payload, bool binary = true);

  bool waitFor(const std::string& text, double seconds = 10);
  bool waitForRaw(const std::string& text, double seconds = 10);
  // Until the server closes the WebSocket; true when it did. closeCode() then says how (0
  // when the connection ended without a close frame).
  bool waitForClose(double seconds = 10);
  int closeCode() const { return closeCode_; }
  const std::string& closeReason() const { return closeReason_; }
  // Ends the connection at once, as a closed tab does.
  void close();

  std::string row(int r) const { return screen_.row(r); }
  std::string screen() const { return screen_.screen(); }
  bool contains(const std::string& text) const { return screen_.contains(text); }
  const std::string& received() const { return data_; }

 private:
  static int Callback(struct lws* wsi, int reason, void* user, void* in, size_t len);
  void pump(int ms);

  PtyTerminal screen_;  // its emulator only
  struct lws_context* context_ = nullptr;
  struct lws* wsi_ = nullptr;
  bool established_ = false, refused_ = false, closed_ = false;
  int closeCode_ = 0;
  std::string closeReason_, error_;
  std::string data_;
  struct Frame {
    std::string payload;
    bool binary;
  };
  std::deque<Frame> out_;
};
