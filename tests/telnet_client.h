// A telnet client for tests: connects to a port on this machine, answers the server's options
// as a terminal named "xterm" of 80 x 24 would, and feeds what it receives into a real terminal
// emulator (libvterm), so that a test reads the caller's screen as a person would.
#pragma once

#include <string>

#include "tests/pty_terminal.h"
#include "tests/telnet_negotiation.h"

class TelnetClient {
 public:
  TelnetClient() : screen_(25, 80) {}
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Connects, trying again for up to seconds while the server is starting; from a loopback
  // address of its own when one is set (127.0.0.2 ...): another caller, as the listener
  // counts callers by address.
  bool connect(int port, double seconds = 10);
  void from(const std::string& address) { from_ = address; }
  // The terminal type the client names ("xterm" unless told); its emulator shows UTF-8 all
  // the same, as a terminal of today that calls itself something else would.
  void nameTerminal(const std::string& type) { telnet_.nameTerminal(type); }
  void send(const std::string& bytes);
  // Reads until the screen shows text somewhere (or, for the raw variant, the bytes received
  // hold it) or seconds pass; true when it does.
  bool waitFor(const std::string& text, double seconds = 10);
  bool waitForRaw(const std::string& text, double seconds = 10);
  // Reads until the server closes the connection or seconds pass; true when it closed.
  bool waitForClose(double seconds = 10);
  void close();

  std::string row(int r) const { return screen_.row(r); }
  std::string screen() const { return screen_.screen(); }
  bool contains(const std::string& text) const { return screen_.contains(text); }
  const std::string& received() const { return data_; }

 private:
  bool pump(int timeoutMs);
  void take(const unsigned char* bytes, size_t size);

  PtyTerminal screen_;  // its emulator only
  int fd_ = -1;
  std::string from_;
  bool closed_ = false;
  std::string data_;  // every data byte received
  telnet_client::Negotiation telnet_{[this](const std::string& bytes) { send(bytes); }};
};

// A TCP port on this machine that nobody listens on just now.
int FreePort();
