#include "bbshost/app/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "bbshost/app/caller_brake.h"
#include "bbshost/app/node_runner.h"
#include "bbshost/app/process_title.h"
#include "bbshost/app/remote_session.h"
#include "bbshost/app/ssh_line_loader.h"
#include "bbshost/app/ssh_login.h"
#include "bbshost/app/web_line_loader.h"
#include "bbshost/app/write_check.h"
#include "bbshost/line/local_console.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/node_lock.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

constexpr char kBusy[] = "All lines are busy. Please call again later.";
constexpr int kLookAroundMs = 1000;  // how often a waiting listener looks for ended nodes
constexpr int kStopGraceSeconds = 10;
// SSH callers turned away at once (each gets the key exchange and the busy message from a
// process of its own); beyond these, a busy caller's connection is simply closed.
constexpr size_t kMaxTurningAway = 4;
constexpr int kTurnAwayKeyExchangeMs = 10'000;
constexpr char kSshHostKeyFile[] = "SSH_HOST_ED25519_KEY";
// Connections on the HTTP port served at once, each by a process of its own until it asks for
// the WebSocket (a page with its files is a handful of them): from one address, and in all.
// Beyond, a connection is closed unanswered.
constexpr size_t kMaxWebPerAddress = 12;
constexpr size_t kMaxWebConnections = 64;
// How long one node on its console waits for a browser's request, the other browsers waiting.
constexpr int kConsoleRequestMs = 3'000;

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
    // Callers who come at once wait in the kernel's queue while nodes start: one dropped from
    // a short queue tries again only a second or more later.
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && listen(fd.get(), SOMAXCONN) == 0) return fd;
    error = "cannot listen on " + bind + " port " + service + ": " + std::strerror(errno);
    if (errno == EACCES && port < 1024)
      error +=
          " (a port below 1024 takes root or the capability to bind one, which the service unit grants "
          "as AmbientCapabilities=CAP_NET_BIND_SERVICE; or take a port above 1023)";
  }
  if (error.empty()) error = "cannot listen on " + bind + " port " + service;
  return Fd();
}

// The numeric flags keep getnameinfo from asking a name server, which could hold up the loop that
// accepts callers.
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

// The caller's address alone, without the port: what wrong passwords are counted by.
std::string PeerAddress(int fd) {
  struct sockaddr_storage peer {};
  socklen_t size = sizeof peer;
  char host[NI_MAXHOST] = "";
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &size) != 0 ||
      getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return "unknown";
  // An IPv4 caller on an IPv6 socket is the same address as on an IPv4 one.
  if (std::strncmp(host, "::ffff:", 7) == 0 && std::strchr(host + 7, '.')) return host + 7;
  return host;
}

// The ports callers come in on, one entry a kind of line: its socket, how a node serves a
// caller on it, and how a caller is turned away with a message. Made once, never moved: the
// entries' functions point back into it.
class Ports {
 public:
  struct Port {
    const char* kind;  // "telnet", "SSH" or "web", as the log names the line
    Fd fd;
    // A browser's connection: HTTP first, served by serveWeb; a node is given only once it
    // asks for the WebSocket, so serve and turnAway are not used.
    bool web = false;
    // Serves the caller on socket (taken over) on runner's node until the call ends; console:
    // the sysop's local console, or null.
    std::function<void(NodeRunner& runner, int socket, const std::string& address, CallerBrake* brake,
                       LocalConsole* console)>
        serve;
    // Tells the caller message and closes the line.
    std::function<void(Fd caller, const char* message)> turnAway;
  };

  Ports() = default;
  Ports(const Ports&) = delete;
  Ports& operator=(const Ports&) = delete;

  // The SSH line and its host key are had first: a line missing or a key that cannot be used
  // stops the listener before any port is open. false with a reason in error.
  bool openSsh(const std::string& bind, int port, const std::string& keyPath, const HostConfigFile& config,
               std::string& error);
  bool openTelnet(const std::string& bind, int port, std::string& error);
  // The browser line and its page are had first, as the SSH line.
  bool openWeb(const ListenOptions& options, const HostConfigFile& config, std::string& error);
  const WebLineEntries* webLine() const { return webLine_; }
  const WebPage& webPage() const { return webPage_; }
  const DeskServer& desk() const { return desk_; }

  const std::vector<Port>& all() const { return ports_; }
  // The processes turning SSH callers away; the listener reaps them.
  size_t& turningAway() { return turningAway_; }
  // What a child process has no use for: the ports (a caller reaches the listener, never a node).
  void closeInChild() const {
    for (const Port& p : ports_)
      if (p.fd.ok()) close(p.fd.get());
  }

 private:
  // An SSH caller turned away sees the message once the keys are exchanged: that takes a
  // process of its own, at most kMaxTurningAway of them at once (beyond, the connection is
  // just closed).
  void turnAwaySsh(Fd caller, const char* message);

  std::vector<Port> ports_;                  // telnet first: the order the listener looks at them
  const SshLineEntries* sshLine_ = nullptr;  // loaded only with an SSH port
  SshServerHandle sshServer_{nullptr, nullptr};
  const WebLineEntries* webLine_ = nullptr;  // loaded only with an HTTP port
  WebPage webPage_;
  DeskServer desk_;
  size_t turningAway_ = 0;
};

bool Ports::openSsh(const std::string& bind, int port, const std::string& keyPath, const HostConfigFile& config,
                    std::string& error) {
  sshLine_ = LoadSshLine(error);
  if (!sshLine_) return false;
  sshServer_ = sshLine_->openServer(keyPath, error);
  if (!sshServer_) return false;
  const std::string said = std::string(sshServer_->madeKey() ? "made a new SSH host key " : "SSH host key ") + keyPath +
                           ", fingerprint " + sshServer_->fingerprint();
  std::fprintf(stderr, "bbshost: %s\n", said.c_str());
  SystemClock clock;
  LogFile(config.logFile, clock).write(1, said);
  Fd fd = ListenSocket(bind, port, error);
  if (!fd.ok()) return false;
  ports_.push_back(
      {"SSH", std::move(fd), false,
       [this](NodeRunner& runner, int socket, const std::string& address, CallerBrake* brake, LocalConsole* console) {
         SshConnection connection;
         connection.line = sshLine_;
         connection.server = sshServer_.get();
         connection.address = address;
         connection.brake = brake;
         ServeSshCaller(runner, socket, connection, console);
       },
       [this](Fd caller, const char* message) { turnAwaySsh(std::move(caller), message); }});
  return true;
}

bool Ports::openTelnet(const std::string& bind, int port, std::string& error) {
  Fd fd = ListenSocket(bind, port, error);
  if (!fd.ok()) return false;
  ports_.insert(ports_.begin(), {"telnet", std::move(fd), false,
                                 [](NodeRunner& runner, int socket, const std::string& address, CallerBrake* brake,
                                    LocalConsole* console) { ServeCaller(runner, socket, address, brake, console); },
                                 [](Fd caller, const char* message) {
                                   const std::string line = std::string("\r\n") + message + "\r\n";
                                   (void)!send(caller.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                                 }});
  return true;
}

bool Ports::openWeb(const ListenOptions& options, const HostConfigFile& config, std::string& error) {
  webLine_ = LoadWebLine(error);
  if (!webLine_) return false;
  webPage_.folder = FindWebPage(options.httpPage, error);
  if (webPage_.folder.empty()) return false;
  webPage_.bbsName = config.bbsName;
  webPage_.origin = options.httpOrigin;
  desk_ = options.desk;
  Fd fd = ListenSocket(options.bind, options.httpPort, error);
  if (!fd.ok()) return false;
  ports_.push_back({"web", std::move(fd), true, nullptr, nullptr});
  return true;
}

void Ports::turnAwaySsh(Fd caller, const char* message) {
  if (turningAway_ >= kMaxTurningAway) return;
  const pid_t pid = fork();
  if (pid == 0) {
    closeInChild();
    SetProcessTitle("bbshost: turning an SSH caller away");
    sshLine_->turnAway(*sshServer_, caller.release(), message, kTurnAwayKeyExchangeMs);
    _exit(0);
  }
  if (pid > 0) ++turningAway_;
}

struct Accepted {
  int fd = -1;  // -1: a stop was asked for (or the sysop quit at the console)
  const Ports::Port* port = nullptr;
};

// Waits for a caller on any port.
// wakeFd: the node's console socket, whose business idle takes care of.
Accepted AcceptCaller(const Ports& ports, LocalConsole* console, const std::function<void()>& idle, int wakeFd = -1) {
  const std::vector<Ports::Port>& all = ports.all();
  std::vector<struct pollfd> fds;
  fds.reserve(all.size() + 2);
  for (const Ports::Port& p : all) fds.push_back({p.fd.get(), POLLIN, 0});
  const size_t wake = fds.size();
  fds.push_back({wakeFd, POLLIN, 0});  // a descriptor of -1 is passed over
  fds.push_back({console ? 0 : -1, POLLIN, 0});
  for (;;) {
    if (StopRequested()) return {};
    for (struct pollfd& p : fds) p.revents = 0;
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), kLookAroundMs);
    if (ready < 0 && errno != EINTR) return {};
    if (idle) idle();
    if (console && (fds[wake + 1].revents & POLLIN)) {
      const int key = console->pollKey() & 0xFF;  // BIOS codes: the character in the low byte
      if (key == 'q' || key == 'Q') return {};
    }
    for (size_t i = 0; i < all.size() && ready > 0; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return {fd, &all[i]};
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return {};
    }
  }
}

// Whether a turned-away caller from address is logged: the first of each address in a minute
// is, with how many were not since; the others are counted only, so that an address that
// keeps calling cannot fill the disk with the log. Remembers a bounded number of addresses.
class TurnAwayLog {
 public:
  // -1: not to log now; otherwise how many went unlogged before this one.
  int take(const std::string& address, std::time_t now) {
    auto it = seen_.find(address);
    if (it == seen_.end()) {
      if (seen_.size() >= kMaxAddresses) seen_.clear();  // a flood of addresses: start again
      seen_[address] = {now, 0};
      return 0;
    }
    if (now - it->second.logged < kQuietSeconds) {
      ++it->second.unlogged;
      return -1;
    }
    const int unlogged = it->second.unlogged;
    it->second = {now, 0};
    return unlogged;
  }

 private:
  static constexpr size_t kMaxAddresses = 1024;
  static constexpr std::time_t kQuietSeconds = 60;
  struct Seen {
    std::time_t logged;
    int unlogged;
  };
  std::map<std::string, Seen> seen_;
};

TurnAwayLog& TurnedAway() {
  static TurnAwayLog log;
  return log;
}

// Asks the brake about a new caller from address: true when a node may be given (the
// connection then counts as open until the brake is told it closed). Otherwise the caller is
// told why by turnAway (a line over telnet, the server's banner over SSH, terminal text on
// the page), the log says it, and the connection is closed.
bool Admitted(CallerBrake& brake, const char* kind, const std::string& peer, const std::string& address,
              const std::function<void(const std::string&)>& log, const std::function<void(const char*)>& turnAway) {
  const CallerBrake::Admission admission = brake.admit(address);
  if (admission.verdict == CallerBrake::Verdict::admit) return true;
  char message[160];
  std::string why;
  if (admission.verdict == CallerBrake::Verdict::delayed) {
    const int seconds = std::max(1, (admission.waitMs + 999) / 1000);
    std::snprintf(message, sizeof message,
                  "Too many failed log-ins from your address. Please call again in %d seconds.", seconds);
    why = "its failed log-ins make it wait " + std::to_string(admission.waitMs) + " ms";
  } else {
    std::snprintf(message, sizeof message, "Your address has %d calls open already. Please call again later.",
                  admission.open);
    why = std::to_string(admission.open) + " connections open from that address";
  }
  if (const int unlogged = TurnedAway().take(address, std::time(nullptr)); unlogged >= 0)
    log(std::string(kind) + " caller from " + peer + " turned away: " + why +
        (unlogged > 0 ? " (and " + std::to_string(unlogged) + " more from that address since the last line)" : ""));
  turnAway(message);
  return false;
}

bool Admitted(CallerBrake& brake, const Accepted& accepted, const std::string& address,
              const std::function<void(const std::string&)>& log) {
  return Admitted(brake, accepted.port->kind, PeerName(accepted.fd), address, log,
                  [&](const char* message) { accepted.port->turnAway(Fd(accepted.fd), message); });
}

// A browser's connection: its pages served until it asks for the WebSocket, which is then
// asked of the brake. The line, or nullptr when the connection ended without one or the brake
// turned it away (told on the page).
std::unique_ptr<StreamCaller> WebCallerLine(const Ports& ports, int fd, const std::string& address,
                                            const HostConfigFile& config, int bellsSoFar, CallerBrake& brake,
                                            const LogSink& log, WebCallerFacts& facts, const WebOptions& web = {}) {
  const std::string peer = PeerName(fd);
  StreamOptions options;
  options.idleSeconds = config.idleSeconds;
  options.bellsSoFar = bellsSoFar;
  std::string why;
  WebPage page = ports.webPage();
  if (ports.desk()) {
    const WebConnection connection{config.bbsDir, page.origin, log, &brake, address};
    page.desk = [&ports, connection](const WebRequest& request) { return ports.desk()(request, connection); };
  }
  std::unique_ptr<StreamCaller> line = ports.webLine()->accept(fd, page, log, options, web, facts, &why);
  if (!line) {
    if (!why.empty()) log(1, "browser at " + peer + ": " + why);
    return nullptr;
  }
  if (!Admitted(
          brake, "web", peer, address, [&](const std::string& text) { log(1, text); },
          [&](const char* message) { ports.webLine()->turnAway(std::move(line), message, "turned away"); }))
    return nullptr;
  return line;
}

BrakeLimits LimitsOf(const HostConfigFile& config) {
  BrakeLimits limits;
  limits.maxPerAddress = config.maxPerAddress;
  limits.newUsersPerHour = config.newUsersPerHour;
  return limits;
}

std::string PortsText(const ListenOptions& options) {
  std::string text;
  if (options.telnet) text = "telnet port " + std::to_string(options.port);
  if (options.sshPort > 0) text += (text.empty() ? "SSH port " : ", SSH port ") + std::to_string(options.sshPort);
  if (options.httpPort > 0) text += (text.empty() ? "HTTP port " : ", HTTP port ") + std::to_string(options.httpPort);
  return options.bind + " " + text;
}

void ShowWaiting(Node& node, const HostConfigFile& config, const ListenOptions& options) {
  ScreenModel& screen = node.screen();
  screen.setAttr(0x07);
  screen.clear();
  char line[160];
  std::snprintf(line, sizeof line, " Node %d waiting for a caller on %s", config.nodeNumber,
                PortsText(options).c_str());
  screen.setStatusLine(line, 0x70);
  screen.gotoXY(3, 3);
  std::vector<const char*> kinds;
  if (options.telnet) kinds.push_back("telnet");
  if (options.sshPort > 0) kinds.push_back("SSH");
  if (options.httpPort > 0) kinds.push_back("browser");
  std::string waiting = "\x03Node is waiting for ";
  for (size_t i = 0; i < kinds.size(); ++i)
    waiting += std::string(i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  node.printText((waiting + " callers.").c_str());
  int row = 5;
  auto connectWith = [&](const char* how, const std::string& where) {
    screen.gotoXY(3, row);
    node.printText(row == 5 ? "\007Callers connect with: \x02" : "\x07                  or: \x02");
    node.printText(how);
    node.putString(where.c_str());
    ++row;
  };
  if (options.telnet) connectWith("telnet ", options.bind + " " + std::to_string(options.port));
  if (options.sshPort > 0) connectWith("ssh -p ", std::to_string(options.sshPort) + " Their_Name@" + options.bind);
  if (options.httpPort > 0) connectWith("", "http://" + options.bind + ":" + std::to_string(options.httpPort) + "/");
  screen.gotoXY(3, row + 1);
  node.printText("\x07Press \x02Q\x07 here to stop listening.");
}

// One node on this terminal: the sysop watches each caller on the local console.
int ListenOnConsole(const ListenOptions& options, Ports& ports, std::unique_ptr<NodeRunner> runner) {
  Node& node = runner->node;
  auto console = LocalConsole::Open(runner->config.utf8, node.localVideo());
  if (!console) return 1;
  node.log(1, "listening on " + PortsText(options));
  std::string error;
  std::unique_ptr<CallerBrake> brake = CallerBrake::Create(LimitsOf(runner->config), error);
  if (!brake) {
    console.reset();
    node.log(0, error);
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  size_t& turningAway = ports.turningAway();
  for (;;) {
    ShowWaiting(node, runner->config, options);
    console->flush(node.screen(), node.bells(), true);
    const Accepted caller = AcceptCaller(
        ports, console.get(),
        [&] {
          // The only children here are the processes turning SSH callers away.
          for (int status = 0; turningAway > 0 && waitpid(-1, &status, WNOHANG) > 0;) --turningAway;
          node.serviceSeat();
          node.flushLine(true);
          console->flush(node.screen(), node.bells(), true);
        },
        node.seat() ? node.seat()->wakeFd() : -1);
    if (caller.fd < 0) break;
    const std::string address = PeerAddress(caller.fd);
    if (caller.port->web) {
      // The browser's pages are served here too, one connection after the other. A browser
      // opens connections ahead that it may never use: each waits for its request briefly.
      const std::string peer = PeerName(caller.fd);
      WebCallerFacts facts;
      WebOptions web;
      web.requestMs = kConsoleRequestMs;
      std::unique_ptr<StreamCaller> line =
          WebCallerLine(ports, caller.fd, address, runner->config, node.bells(), *brake, node.logSink(), facts, web);
      if (!line) continue;
      node.log(1, "web caller from " + peer);
      ServeWebCaller(*runner, *line, facts, address, brake.get(), console.get());
      line.reset();
      brake->closed(address);
      node.setLocalConsole(nullptr);
      node.setLine(runner->noCaller);
      continue;
    }
    if (!Admitted(*brake, caller, address, [&](const std::string& text) { node.log(1, text); })) continue;
    node.log(1, std::string(caller.port->kind) + " caller from " + PeerName(caller.fd));
    caller.port->serve(*runner, caller.fd, address, brake.get(), console.get());
    brake->closed(address);
    node.setLocalConsole(nullptr);
    node.setLine(runner->noCaller);
  }
  console.reset();
  node.log(1, "stops listening");
  return 0;
}

// A browser's connection in a process of its own (the service's): its pages, then, once it
// asks for the WebSocket and the brake lets it in, a node of the range for its caller, or
// the busy notice on the page. The program's exit status.
int ServeWebConnection(const ListenOptions& options, const Ports& ports, const HostConfigFile& config, int fd,
                       const std::string& address, CallerBrake& brake, int first, int last) {
  SystemClock clock;
  LogFile log(config.logFile, clock);
  Node* node = nullptr;  // the line's problems go to its node's log once it has one
  const LogSink sink = [&](int level, const std::string& text) {
    if (node)
      node->log(level, text);
    else
      log.write(level, text);
  };
  const std::string peer = PeerName(fd);
  WebCallerFacts facts;
  std::unique_ptr<StreamCaller> line = WebCallerLine(ports, fd, address, config, 0, brake, sink, facts);
  if (!line) return 0;
  NodeLock lock;
  std::string error;
  for (int n = first; n <= last && !lock.taken() && error.empty(); ++n) lock = NodeLock::Take(config.bbsDir, n, &error);
  if (!error.empty()) log.write(0, error);
  if (!lock.taken()) {
    log.write(0, "web caller from " + peer + " turned away: all lines busy");
    brake.closed(address);
    ports.webLine()->turnAway(std::move(line), kBusy, "busy");
    return 0;
  }
  const int number = lock.number();
  std::unique_ptr<NodeRunner> runner = NodeRunner::Open(options.dir, number, error, std::move(lock));
  if (!runner) {
    log.write(0, "node " + std::to_string(number) + ": " + error);
    brake.closed(address);
    ports.webLine()->turnAway(std::move(line), kBusy, "busy");
    return 1;
  }
  node = &runner->node;
  node->log(1, "web caller from " + peer);
  ServeWebCaller(*runner, *line, facts, address, &brake, nullptr);
  line.reset();
  brake.closed(address);
  return 0;
}

// A node process for each caller, up to the range's last node.
int ListenAsService(const ListenOptions& options, Ports& ports, const HostConfigFile& config) {
  SystemClock clock;
  LogFile log(config.logFile, clock);
  const int first = options.firstNode > 0 ? options.firstNode : config.nodeNumber;
  const int last = options.lastNode >= first ? options.lastNode : first;
  log.write(1, "nodes " + std::to_string(first) + "-" + std::to_string(last) + " listening on " + PortsText(options));
  SetProcessTitle(ListenerTitle(first, last));
  // Made before any node process, which all share it: the failures they count are the
  // listener's to turn callers away by.
  std::string error;
  std::unique_ptr<CallerBrake> brake = CallerBrake::Create(LimitsOf(config), error);
  if (!brake) {
    log.write(0, error);
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  struct Running {
    int number;
    std::string address;
  };
  std::map<pid_t, Running> nodes;             // node processes running: their numbers, their callers' addresses
  std::map<pid_t, std::string> browsers;      // processes of browsers' connections: their addresses
  size_t& turningAway = ports.turningAway();  // processes telling SSH callers that the lines are busy
  bool lockErrorSaid = false;                 // NODES.LCK cannot be used, and the log says so
  auto reap = [&] {
    int status = 0;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      if (auto b = browsers.find(pid); b != browsers.end()) {
        // Its caller's place with the brake, if it had one, it gave back itself.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          log.write(0, "the process of a browser's connection from " + b->second + " ended abnormally (status " +
                           std::to_string(status) + ")");
        browsers.erase(b);
        continue;
      }
      auto it = nodes.find(pid);
      if (it == nodes.end()) {
        if (turningAway > 0) --turningAway;
        continue;
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        log.write(0, "node " + std::to_string(it->second.number) + " ended abnormally (status " +
                         std::to_string(status) + ")");
      brake->closed(it->second.address);
      nodes.erase(it);
    }
  };
  for (;;) {
    const Accepted accepted = AcceptCaller(ports, nullptr, reap);
    if (accepted.fd < 0) break;
    const int fd = accepted.fd;
    const std::string address = PeerAddress(fd);
    // Ended calls free their addresses' places first.
    reap();
    if (accepted.port->web) {
      Fd caller(fd);
      const size_t fromThere = static_cast<size_t>(
          std::count_if(browsers.begin(), browsers.end(), [&](const auto& b) { return b.second == address; }));
      if (browsers.size() >= kMaxWebConnections || fromThere >= kMaxWebPerAddress) {
        if (TurnedAway().take(address, std::time(nullptr)) >= 0)
          log.write(1, "browser at " + PeerName(fd) + " turned away: " + std::to_string(fromThere) +
                           " connections from that address, " + std::to_string(browsers.size()) + " in all");
        continue;
      }
      const pid_t pid = fork();
      if (pid < 0) {
        log.write(0, std::string("cannot start a process for a browser: ") + std::strerror(errno));
        continue;
      }
      if (pid == 0) {
        ports.closeInChild();
        SetProcessTitle("bbshost: browser connection");
        _exit(ServeWebConnection(options, ports, config, caller.release(), address, *brake, first, last));
      }
      browsers[pid] = address;
      continue;
    }
    if (!Admitted(*brake, accepted, address, [&](const std::string& text) { log.write(1, text); })) continue;
    Fd caller(fd);
    NodeLock lock;
    std::string lockError;
    for (int n = first; n <= last && !lock.taken() && lockError.empty(); ++n)
      lock = NodeLock::Take(config.bbsDir, n, &lockError);
    // The file turned unusable while the service ran: said once, until a lock is had again.
    if (!lockError.empty() && !lockErrorSaid) log.write(0, lockError);
    lockErrorSaid = !lockError.empty();
    if (!lock.taken()) {
      log.write(0, std::string(accepted.port->kind) + " caller from " + PeerName(fd) + " turned away: all lines busy");
      brake->closed(address);
      accepted.port->turnAway(std::move(caller), kBusy);
      continue;
    }
    const int number = lock.number();
    const pid_t pid = fork();
    if (pid < 0) {
      log.write(0, std::string("cannot start a node process: ") + std::strerror(errno));
      brake->closed(address);
      continue;
    }
    if (pid == 0) {
      ports.closeInChild();
      std::string error;
      std::unique_ptr<NodeRunner> runner = NodeRunner::Open(options.dir, number, error, std::move(lock));
      if (!runner) {
        log.write(0, "node " + std::to_string(number) + ": " + error);
        _exit(1);
      }
      runner->node.log(1, std::string(accepted.port->kind) + " caller from " + PeerName(fd));
      accepted.port->serve(*runner, caller.release(), address, brake.get(), nullptr);
      runner.reset();
      _exit(0);
    }
    nodes[pid] = Running{number, address};
  }
  // Asked to stop: every caller's session ends as a lost line would, records written back.
  for (const auto& [pid, running] : nodes) kill(pid, SIGTERM);
  for (const auto& [pid, address] : browsers) kill(pid, SIGTERM);
  for (int waited = 0; !(nodes.empty() && browsers.empty()) && waited < kStopGraceSeconds * 10; ++waited) {
    reap();
    if (!(nodes.empty() && browsers.empty())) usleep(100 * 1000);
  }
  for (const auto& [pid, address] : browsers) kill(pid, SIGKILL);
  for (const auto& [pid, running] : nodes) {
    log.write(0, "node " + std::to_string(running.number) + " did not end within " + std::to_string(kStopGraceSeconds) +
                     " s of the stop; killed");
    kill(pid, SIGKILL);
  }
  reap();
  log.write(1, "stopped listening");
  return 0;
}

}  // namespace

int Listen(const ListenOptions& options) {
  if (!options.telnet && options.sshPort <= 0 && options.httpPort <= 0) {
    std::fprintf(stderr,
                 "bbshost: with --no-telnet, --ssh-port or --http-port is needed: callers need a port to call\n");
    return 2;
  }
  InstallStopSignals();
  HostConfigFile config;
  if (!config.load(options.dir)) {
    std::fprintf(stderr, "bbshost: %s\n",
                 (!config.error.empty()
                      ? config.error
                      : options.dir + " holds no BBS (no BBSHOST.CFG); make one with: bbshost demo " + options.dir)
                     .c_str());
    return 1;
  }
  // Said once, by the listener: the node processes it starts read the same file.
  SayConfigProblems(config);
  const bool service = options.lastNode > options.firstNode || !options.console || !isatty(0) || !isatty(1);
  std::unique_ptr<NodeRunner> runner;
  std::string error;
  if (service) {
    // What the nodes will write, first: a service that starts would fail each caller's node.
    const int first = options.firstNode > 0 ? options.firstNode : config.nodeNumber;
    const int last = options.lastNode >= first ? options.lastNode : first;
    error = RefusedWrites(config, NodeWrites(config, first, last));
    if (!error.empty()) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
    // Without node locks every caller would hear that the lines are busy: not started.
    error = NodeLock::Unusable(config.bbsDir);
    // Nor with every node of the range in use by another bbshost; some in use is said.
    if (error.empty()) {
      std::string taken;
      int free = 0;
      for (int n = first; n <= last; ++n) {
        if (NodeLock::Take(config.bbsDir, n).taken())
          ++free;
        else
          taken += (taken.empty() ? "" : ", ") + std::to_string(n);
      }
      const std::string range = first == last ? "node " + std::to_string(first)
                                              : "nodes " + std::to_string(first) + "-" + std::to_string(last);
      if (free == 0)
        error = range + (first == last ? " is" : " are all") + " in use by another bbshost on " + config.bbsDir +
                ": every caller would be told the lines are busy (give free nodes with --nodes)";
      else if (!taken.empty())
        std::fprintf(stderr, "bbshost: of %s, %s %s in use by another bbshost; callers get the others\n", range.c_str(),
                     taken.find(',') == std::string::npos ? ("node " + taken).c_str() : ("nodes " + taken).c_str(),
                     taken.find(',') == std::string::npos ? "is" : "are");
    }
    if (!error.empty()) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      SystemClock clock;
      LogFile(config.logFile, clock).write(0, error);
      return 1;
    }
  }
  if (!service) {
    // The node is set up, and its number taken, before anyone may call.
    runner = NodeRunner::Open(options.dir, options.firstNode, error);
    if (!runner) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
  }
  Ports ports;
  if (options.sshPort > 0 &&
      !ports.openSsh(options.bind, options.sshPort, config.bbsDir + kSshHostKeyFile, config, error)) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  if (options.httpPort > 0 && !ports.openWeb(options, config, error)) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  if (options.telnet && !ports.openTelnet(options.bind, options.port, error)) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  if (!service) return ListenOnConsole(options, ports, std::move(runner));
  std::fprintf(stderr, "bbshost: listening on %s\n", PortsText(options).c_str());
  return ListenAsService(options, ports, config);
}

}  // namespace bbshost
