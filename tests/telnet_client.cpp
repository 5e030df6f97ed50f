#include "tests/telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TelnetClient::~TelnetClient() { close(); }

bool TelnetClient::connect(int port, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (Since(start) < seconds) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!from_.empty()) {
      struct sockaddr_in source {};
      source.sin_family = AF_INET;
      if (inet_pton(AF_INET, from_.c_str(), &source.sin_addr) != 1 ||
          bind(fd_, reinterpret_cast<struct sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
      }
    }
    if (::connect(fd_, reinterpret_cast<struct sockaddr*>(&to), sizeof to) == 0) return true;
    ::close(fd_);
    fd_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void TelnetClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TelnetClient::send(const std::string& bytes) {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TelnetClient::take(const unsigned char* bytes, size_t size) {
  const std::string text = telnet_.take(bytes, size);
  data_ += text;
  screen_.feed(text);
}

bool TelnetClient::pump(int timeoutMs) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  unsigned char buffer[4096];
  ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  take(buffer, static_cast<size_t>(n));
  return true;
}

bool TelnetClient::waitFor(const std::string& text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!screen_.contains(text)) {
    if (Since(start) >= seconds || !pump(20)) return screen_.contains(text);
  }
  return true;
}

bool TelnetClient::waitForRaw(const std::string& text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (data_.find(text) == std::string::npos) {
    if (Since(start) >= seconds || !pump(20)) return data_.find(text) != std::string::npos;
  }
  return true;
}

bool TelnetClient::waitForClose(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!closed_ && Since(start) < seconds) pump(20);
  return closed_;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  int port = -1;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&at), sizeof at) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  ::close(fd);
  return port;
}
