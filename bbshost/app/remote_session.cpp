#include "bbshost/app/remote_session.h"

#include "bbshost/app/login.h"
#include "bbshost/app/session.h"
#include "bbshost/line/telnet_caller.h"

namespace bbshost {

namespace {
// Long enough for a client across the world to answer the options; most answer at once.
constexpr int kNegotiationMs = 1000;
}  // namespace

void ServeCaller(NodeRunner& runner, int socketFd, LocalConsole* console) {
  Node& node = runner.node;
  TelnetOptions options;
  options.bellsSoFar = node.bells();
  TelnetCaller line(socketFd, node.logSink(), options);
  line.waitForNegotiation(kNegotiationMs);
  // BBS clients expect CP437; terminals that name themselves as xterm, linux and the like
  // show UTF-8. Plain text until the caller's record says more.
  const bool utf8 = line.prefersUtf8();
  line.setTerminal(TerminalKind::Plain, utf8);
  node.log(1, "telnet caller: terminal \"" + line.terminalType() + "\", " + (utf8 ? "UTF-8" : "CP437") + ", " +
                  std::to_string(line.size().columns) + " x " + std::to_string(line.size().rows));

  ScreenModel& screen = node.screen();
  screen.setAttr(0x07);
  screen.clear();
  node.setLine(line);
  if (console) node.setLocalConsole(console);

  Session session(runner.config, node, *runner.loader);
  try {
    if (!runner.residentsLoaded) {
      session.loadResidentModules();
      runner.residentsLoaded = true;
    }
    RemoteLogin login(runner.config, node, {}, [&](TerminalKind kind) { line.setTerminal(kind, utf8); });
    const int record = login.run();
    if (session.logIn(record)) {
      line.setTerminal(login.terminal(), utf8);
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

}  // namespace bbshost
