// A plain HTTP client over a socket, for the tests of the listener's HTTP port: one request a
// connection, the answer read until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// What an HTTP request got: the status line, the headers and the body as they came.
struct HttpAnswer {
  int status = 0;
  std::string head, body;
};

// The connection open, before anything is sent; -1 when it cannot be had.
inline int Connect(int port, int tries = 200) {
  for (int tried = 0; tried < tries; ++tried) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&to), sizeof to) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Reads until the server closes, or seconds pass.
inline std::string ReadToClose(int fd, double seconds = 10) {
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[8192];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

inline HttpAnswer Http(int port, const std::string& request) {
  HttpAnswer answer;
  const int fd = Connect(port);
  if (fd < 0) return answer;
  (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string got = ReadToClose(fd);
  close(fd);
  const size_t end = got.find("\r\n\r\n");
  answer.head = got.substr(0, end);
  if (end != std::string::npos) answer.body = got.substr(end + 4);
  std::sscanf(got.c_str(), "HTTP/1.%*d %d", &answer.status);
  return answer;
}

inline HttpAnswer Get(int port, const std::string& path) {
  return Http(port,
              "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

// Header names and the like, compared as HTTP compares them: without regard to case.
inline std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The value of the header name (lower case) in head; empty when it is not there.
inline std::string HeaderOf(const std::string& head, const std::string& name) {
  const std::string lower = Lower(head);
  const size_t at = lower.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + 4 + name.size();
  return head.substr(from, head.find("\r\n", from) - from);
}
