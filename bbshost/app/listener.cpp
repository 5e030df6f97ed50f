#include "bbshost/app/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "bbshost/app/node_runner.h"
#include "bbshost/app/remote_session.h"
#include "bbshost/line/local_console.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/node_lock.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

constexpr char kBusy[] = "\r\nAll lines are busy. Please call again later.\r\n";
constexpr int kLookAroundMs = 1000;  // how often a waiting listener looks for ended nodes
constexpr int kStopGraceSeconds = 10;

Fd ListenSocket(const std::string& bind, int port, std::string& error) {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(bind.empty() ? nullptr : bind.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "cannot listen on " + bind + ": " + gai_strerror(rc);
    return Fd();
  }
  std::unique_ptr<struct addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  for (struct addrinfo* a = found; a; a = a->ai_next) {
    Fd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.ok()) continue;
    int yes = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && listen(fd.get(), 16) == 0) return fd;
    error = "cannot listen on " + bind + " port " + service + ": " + std::strerror(errno);
  }
  if (error.empty()) error = "cannot listen on " + bind + " port " + service;
  return Fd();
}

std::string PeerName(int fd) {
  struct sockaddr_storage peer {};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &size) != 0) return "an unknown address";
  char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "an unknown address";
  return std::string(host) + " port " + port;
}

// Waits for a caller; -1 when a stop was asked for (or the sysop quit at the console).
int AcceptCaller(int listenFd, LocalConsole* console, const std::function<void()>& idle) {
  for (;;) {
    if (StopRequested()) return -1;
    struct pollfd fds[2] = {{listenFd, POLLIN, 0}, {0, POLLIN, 0}};
    const int count = console ? 2 : 1;
    const int ready = poll(fds, static_cast<nfds_t>(count), kLookAroundMs);
    if (ready < 0 && errno != EINTR) return -1;
    if (idle) idle();
    if (console && (fds[1].revents & POLLIN)) {
      const int key = console->pollKey() & 0xFF;  // BIOS codes: the character in the low byte
      if (key == 'q' || key == 'Q') return -1;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return -1;
    }
  }
}

void ShowWaiting(Node& node, const HostConfigFile& config, const ListenOptions& options) {
  ScreenModel& screen = node.screen();
  screen.setAttr(0x07);
  screen.clear();
  char line[160];
  std::snprintf(line, sizeof line, " Node %d waiting for a caller on %s port %d", config.nodeNumber,
                options.bind.c_str(), options.port);
  screen.setStatusLine(line, 0x70);
  screen.gotoXY(3, 3);
  node.printText("\x03Node is waiting for telnet callers.");
  screen.gotoXY(3, 5);
  node.printText("\x07" "Callers connect with: \x02telnet ");
  node.putString((options.bind + " " + std::to_string(options.port)).c_str());
  screen.gotoXY(3, 7);
  node.printText("\x07Press \x02Q\x07 here to stop listening.");
}

// One node on this terminal: the sysop watches each caller on the local console.
int ListenOnConsole(const ListenOptions& options, int listenFd, std::unique_ptr<NodeRunner> runner) {
  Node& node = runner->node;
  auto console = LocalConsole::Open(runner->config.utf8, node.localVideo());
  if (!console) return 1;
  node.log(1, "node " + std::to_string(runner->config.nodeNumber) + " listening on " + options.bind + " port " +
                  std::to_string(options.port));
  for (;;) {
    ShowWaiting(node, runner->config, options);
    console->flush(node.screen(), node.bells(), true);
    const int fd = AcceptCaller(listenFd, console.get(), [&] { console->flush(node.screen(), node.bells(), true); });
    if (fd < 0) break;
    node.log(1, "caller from " + PeerName(fd));
    ServeCaller(*runner, fd, console.get());
    node.setLocalConsole(nullptr);
    node.setLine(runner->noCaller);
  }
  console.reset();
  node.log(1, "node " + std::to_string(runner->config.nodeNumber) + " stops listening");
  return 0;
}

// A node process for each caller, up to the range's last node.
int ListenAsService(const ListenOptions& options, int listenFd, const HostConfigFile& config) {
  SystemClock clock;
  LogFile log(config.logFile, clock);
  const int first = options.firstNode > 0 ? options.firstNode : config.nodeNumber;
  const int last = options.lastNode >= first ? options.lastNode : first;
  log.write(1, "nodes " + std::to_string(first) + "-" + std::to_string(last) + " listening on " + options.bind +
                   " port " + std::to_string(options.port));
  std::map<pid_t, int> nodes;  // node processes running, and their numbers
  auto reap = [&] {
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      auto it = nodes.find(pid);
      if (it == nodes.end()) continue;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        log.write(0, "node " + std::to_string(it->second) + " ended abnormally (status " + std::to_string(status) + ")");
      nodes.erase(it);
    }
  };
  for (;;) {
    const int fd = AcceptCaller(listenFd, nullptr, reap);
    if (fd < 0) break;
    Fd caller(fd);
    NodeLock lock;
    for (int n = first; n <= last && !lock.taken(); ++n) lock = NodeLock::Take(config.bbsDir, n);
    if (!lock.taken()) {
      log.write(0, "caller from " + PeerName(fd) + " turned away: all lines busy");
      (void)!send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      continue;
    }
    const int number = lock.number();
    const pid_t pid = fork();
    if (pid < 0) {
      log.write(0, std::string("cannot start a node process: ") + std::strerror(errno));
      continue;
    }
    if (pid == 0) {
      close(listenFd);
      std::string error;
      std::unique_ptr<NodeRunner> runner = NodeRunner::Open(options.dir, number, error, std::move(lock));
      if (!runner) {
        log.write(0, "node " + std::to_string(number) + ": " + error);
        _exit(1);
      }
      runner->node.log(1, "caller from " + PeerName(fd));
      ServeCaller(*runner, caller.release(), nullptr);
      runner.reset();
      _exit(0);
    }
    nodes[pid] = number;
  }
  // Asked to stop: every caller's session ends as a lost line would, records written back.
  for (const auto& [pid, number] : nodes) kill(pid, SIGTERM);
  for (int waited = 0; !nodes.empty() && waited < kStopGraceSeconds * 10; ++waited) {
    reap();
    if (!nodes.empty()) usleep(100 * 1000);
  }
  for (const auto& [pid, number] : nodes) {
    log.write(0, "node " + std::to_string(number) + " did not end within " + std::to_string(kStopGraceSeconds) +
                     " s of the stop; killed");
    kill(pid, SIGKILL);
  }
  reap();
  log.write(1, "stopped listening");
  return 0;
}

}  // namespace

int Listen(const ListenOptions& options) {
  InstallStopSignals();
  HostConfigFile config;
  if (!config.load(options.dir)) {
    std::fprintf(stderr, "bbshost: %s\n",
                 (!config.error.empty() ? config.error
                                        : options.dir + " holds no BBS (no BBSHOST.CFG); make one with: bbshost demo " +
                                              options.dir)
                     .c_str());
    return 1;
  }
  const bool service = options.lastNode > options.firstNode || !options.console || !isatty(0) || !isatty(1);
  std::unique_ptr<NodeRunner> runner;
  std::string error;
  if (!service) {
    // The node is set up, and its number taken, before anyone may call.
    runner = NodeRunner::Open(options.dir, options.firstNode, error);
    if (!runner) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
  }
  Fd listenFd = ListenSocket(options.bind, options.port, error);
  if (!listenFd.ok()) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  if (!service) return ListenOnConsole(options, listenFd.get(), std::move(runner));
  std::fprintf(stderr, "bbshost: listening on %s port %d\n", options.bind.c_str(), options.port);
  return ListenAsService(options, listenFd.get(), config);
}

}  // namespace bbshost
