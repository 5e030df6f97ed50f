#include "bbshost/app/remote_session.h"

#include "bbshost/app/login.h"
#include "bbshost/app/session.h"
#include "bbshost/app/ssh_login.h"
#include "bbshost/line/telnet_caller.h"

namespace bbshost {

namespace {
// Long enough for a client across the world to answer the options; most answer at once.
constexpr int kNegotiationMs = 1000;

// The session on a line that is up: plain text until the caller's record says more, the
// log-in (logIn returns the record number), the menu, the record written back.
// brake: the address's, none when nullptr; identified: the caller is known already (an SSH
// log-in), so that no log-in deadline applies.
void RunSession(NodeRunner& runner, StreamCaller& line, bool utf8, LocalConsole* console, const char* lineKind,
                const std::string& address, CallerBrake* brake, bool identified,
                const std::function<int(RemoteLogin&)>& logIn) {
  Node& node = runner.node;
  line.setTerminal(TerminalKind::Plain, utf8);
  ScreenModel& screen = node.screen();
  screen.setAttr(0x07);
  screen.clear();
  node.setLine(line);
  if (console) node.setLocalConsole(console);

  Session session(runner.config, node, *runner.loader);
  session.callBegins(lineKind, address);
  if (!identified) session.logInWithin(runner.config.logInSeconds);
  try {
    if (!runner.residentsLoaded) {
      session.loadResidentModules();
      runner.residentsLoaded = true;
    }
    RemoteLogin login(
        runner.config, node, {}, [&](TerminalKind kind, bool inUtf8) { line.setTerminal(kind, inUtf8); }, utf8);
    login.setBrake(brake, address);
    login.onIdentified([&] { session.logInWithin(0); });
    const int record = logIn(login);
    if (session.logIn(record)) {
      line.setTerminal(login.terminal(), login.utf8());
      session.menu();
    } else {
      node.printText("\n\x07Your record cannot be read just now. Please call again later.\n");
    }
    node.flushLine(true);
  } catch (const SessionEnded&) {
  }
  session.logOff();
  line.hangUp();
  node.setLocalConsole(nullptr);
  node.setLine(runner.noCaller);
}

}  // namespace

void ServeCaller(NodeRunner& runner, int socketFd, const std::string& address, CallerBrake* brake,
                 LocalConsole* console) {
  Node& node = runner.node;
  TelnetOptions options;
  options.bellsSoFar = node.bells();
  options.idleSeconds = runner.config.idleSeconds;
  TelnetCaller line(socketFd, node.logSink(), options);
  line.waitForNegotiation(kNegotiationMs);
  // BBS clients expect CP437; terminals that name themselves as xterm, linux and the like
  // show UTF-8.
  const bool utf8 = line.prefersUtf8();
  node.log(1, "telnet caller: terminal \"" + line.terminalType() + "\", " + (utf8 ? "UTF-8" : "CP437") + ", " +
                  std::to_string(line.size().columns) + " x " + std::to_string(line.size().rows));
  RunSession(runner, line, utf8, console, "telnet", address, brake, false,
             [](RemoteLogin& login) { return login.run(); });
}

void ServeSshCaller(NodeRunner& runner, int socketFd, const SshConnection& connection, LocalConsole* console) {
  Node& node = runner.node;
  SshLogIn check(runner.config, node, connection.address, connection.brake);
  StreamOptions options;
  options.bellsSoFar = node.bells();
  options.idleSeconds = runner.config.idleSeconds;
  std::string why;
  SshCallerFacts caller;
  SshHandshakeOptions handshake;
  handshake.logInMs = runner.config.logInSeconds * 1000;
  std::unique_ptr<StreamCaller> line = connection.line->accept(
      *connection.server, socketFd, node.logSink(),
      [&](const std::string& user, const char* password) { return check.check(user, password); }, options, handshake,
      caller, &why);
  if (!line) {
    if (!why.empty()) node.log(1, why + " (" + connection.address + ")");
    return;
  }
  // UTF-8 unless the terminal names a BBS client that expects CP437.
  const bool utf8 = caller.prefersUtf8;
  node.log(1, "SSH caller " + caller.user + ": terminal \"" + caller.terminalType + "\", " +
                  (utf8 ? "UTF-8" : "CP437") + ", " + std::to_string(line->size().columns) + " x " +
                  std::to_string(line->size().rows));
  // A registration (the new-user name) has its name and password still to give.
  RunSession(runner, *line, utf8, console, "SSH", connection.address, connection.brake, !check.newUser(),
             [&](RemoteLogin& login) {
               return check.newUser() ? login.runRegistration() : login.runLoggedIn(check.record());
             });
}

void ServeWebCaller(NodeRunner& runner, StreamCaller& line, const WebCallerFacts& facts, const std::string& address,
                    CallerBrake* brake, LocalConsole* console) {
  runner.node.log(1, "web caller: browser \"" + facts.userAgent + "\", UTF-8, " + std::to_string(line.size().columns) +
                         " x " + std::to_string(line.size().rows));
  RunSession(runner, line, true, console, "web", address, brake, false, [](RemoteLogin& login) { return login.run(); });
}

}  // namespace bbshost
