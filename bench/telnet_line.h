// A caller over telnet for the benchmarks that time a node's screens: a client of the
// benchmark's own on loopback TCP that answers the node's options as a terminal, logs in as the
// demo's sysop and goes into the user editor, every data byte kept with the time it arrived.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "live_node.h"
#include "tests/telnet_negotiation.h"

namespace bench {

constexpr char kSysopName[] = "Sam Sysop";
constexpr char kSysopPassword[] = "demo";

// A telnet client: answers the node's options as a terminal called "xterm" of 80 x 24,
// keeps the data bytes with the times they arrived.

using telnet_client::kIac;

inline bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    return false;
  }
  return true;
}

// Each connection from a loopback address of its own (127.0.0.2, .3, ...): the callers at once
// are so many people, as the listener counts callers by address.
inline int ConnectLoopback(int port) {
  static std::atomic<int> next{0};
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in from {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(next++ % 250));
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    return -1;
  }
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  // A key goes out as it is typed.
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

class TelnetLine : public TimedInput {
 public:
  ~TelnetLine() override { hangUp(); }

  bool connect(int port) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    readFrom(fd);
    return true;
  }
  // Data bytes, IAC doubled.
  bool send(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
      out += c;
      if (static_cast<unsigned char>(c) == kIac) out += c;
    }
    return SendAll(input(), out);
  }
  void hangUp() { closeInput(); }

 protected:
  void received(const char* bytes, size_t size) override {
    const std::string data = telnet_.take(reinterpret_cast<const unsigned char*>(bytes), size);
    keep(data.data(), data.size());
  }

 private:
  telnet_client::Negotiation telnet_{[this](const std::string& bytes) { SendAll(input(), bytes); }};
};

inline bool Fail(const TimedInput& line, const std::string& what) {
  std::fprintf(stderr, "caller: %s; the last bytes it received:\n%s\n", what.c_str(), Tail(line.text()).c_str());
  return false;
}

// From the first prompt to the host's menu: name, password, the terminal check answered Yes,
// each answer sent whole as a line. menuEnd, when given, gets the time the menu's last byte came.
inline bool LogIn(TelnetLine& line, Clock::time_point* menuEnd = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  if (!line.waitFor("Your name: ", 0, deadline)) return Fail(line, "no name prompt");
  size_t from = line.text().size();
  if (!line.send(std::string(kSysopName) + "\r") || !line.waitFor("Password: ", from, deadline))
    return Fail(line, "no password prompt");
  from = line.text().size();
  if (!line.send(std::string(kSysopPassword) + "\r") || !line.waitFor("Does it look right?", from, deadline))
    return Fail(line, "no terminal check");
  from = line.text().size();
  if (!line.send("\r") || !line.waitFor("Your choice: ", from, deadline)) return Fail(line, "no main menu");
  const auto end = line.waitQuiet(50, deadline);
  if (menuEnd) *menuEnd = end;
  return true;
}

// K at the menu, Enter at the user editor's title screen: its main screen with the sysop's record.
// Each screen has ended once the line has been quiet for 50 ms; toLastByteMs, when given, gets
// the time from K's write to the title screen's last byte plus the time from Enter's write to
// the main screen's last byte (the quiet after each is not counted).
template <class Line>
bool EnterEditor(Line& line, double* toLastByteMs = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  const size_t from = line.text().size();
  const auto kSent = Clock::now();
  if (!line.send("K") || !line.waitFor("The Kalderus Remote User Editor.", from, deadline))
    return Fail(line, "no title screen after K");
  const auto titleEnd = line.waitQuiet(50, deadline);
  const auto enterSent = Clock::now();
  if (!line.send("\r") || !line.waitResponse(50, deadline)) return Fail(line, "no editor screen after Enter");
  if (toLastByteMs) *toLastByteMs = Ms(titleEnd - kSent) + Ms(line.arrivals().back().at - enterSent);
  return true;
}

}  // namespace bench
