// bbshost: one BBS node.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/app/command_line.h"
#include "bbshost/app/console_command.h"
#include "bbshost/app/demo.h"
#include "bbshost/app/host_config.h"
#include "bbshost/app/listener.h"
#include "bbshost/app/node_runner.h"
#include "bbshost/app/process_title.h"
#include "bbshost/app/session.h"
#include "bbshost/app/version.h"
#include "bbshost/app/who_command.h"
#include "bbshost/cli/check_command.h"
#include "bbshost/desk/desk_pages.h"
#include "bbshost/desk/desk_server.h"
#include "bbshost/line/local_console.h"
#include "bbshost/line/stdio_caller.h"
#include "bbshost/node/module_loader.h"
#include "bbshost/node/node.h"
#include "bbshost/term/cp437.h"
#include "bbshost/users/users_command.h"

namespace {

// A node holds every user's password in memory (the user file is read in blocks): a crash must
// not leave them in a core file. Hard limit too, so that no module raises it again; the node
// processes the listener forks inherit it. Not PR_SET_DUMPABLE: that would also hand the node's
// /proc entries to root, away from the BBS's own user looking at a busy node.
void NoCoreDumps() {
  // The first zero is the soft limit, the second the hard one.
  const rlimit none{0, 0};
  // A failure is only reported; the command goes on with the limits it had.
  if (setrlimit(RLIMIT_CORE, &none) != 0) std::perror("bbshost: cannot turn core dumps off");
}

using namespace bbshost;

// Writes the screen as UTF-8 text, one line a row. Rows and columns count from 1, and at() takes
// the column first. Trailing blanks are cut, but an empty row still gives an empty line, so line N
// of the file is row N of the screen.
void DumpScreen(const ScreenModel& model, const char* path) {
  std::string text;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    std::string line;
    for (int column = 1; column <= ScreenModel::kColumns; ++column) AppendCp437Utf8(line, model.at(column, row).ch);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  // Opening with "wb" replaces the previous dump, so the file holds the latest screen only. If it
  // cannot be opened, the dump is skipped without a word and the session continues.
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// For tests that compare the terminal with the model: a line that writes the model's rows to
// a file whenever the node waits, and is otherwise the line it wraps.
class DumpingLine : public CallerLine {
 public:
  // Keeps a reference and a bare pointer and owns neither: the wrapped line and the path must
  // outlive this object.
  DumpingLine(CallerLine& line, const char* path) : line_(line), path_(path) {}
  KeyWait waitKey(int& key, int timeoutMs) override { return line_.waitKey(key, timeoutMs); }
  int pollKey() override { return line_.pollKey(); }
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override {
    // The wrapped line is flushed first, so the terminal has been sent the screen before the file
    // shows it. Flushes made while the node is not waiting leave the file alone.
    line_.flush(screen, bellsSoFar, waiting);
    if (waiting) DumpScreen(screen, path_);
  }
  void hangUp() override { line_.hangUp(); }
  bool localKeys() const override { return line_.localKeys(); }
  LineSize size() const override { return line_.size(); }

 private:
  CallerLine& line_;
  const char* path_;
};

// A command's configuration problems, said before it starts; a missing BBSHOST.CFG is the
// command's own to say.
void SayConfigProblemsOf(const std::string& dir) {
  // This copy of the configuration serves only for the messages and is dropped on return; the
  // command loads what it needs by itself.
  HostConfigFile config;
  if (config.load(dir)) SayConfigProblems(config);
}

// Runs one session from start to end in this process: opens the node, logs the sysop in, chooses
// the line the caller is on, then runs one module or the menu. Returns 0 for a session that ran or
// was ended early, and 1 when the node could not be opened, the sysop's record could not be read
// or the named module could not be run.
int RunLocal(const std::string& dir, int nodeNumber, const std::string& module) {
  // Installed before the node is opened, so that a request to stop during the start is noticed
  // too; it shows below as a negative sysop record.
  InstallStopSignals();
  SayConfigProblemsOf(dir);
  std::string error;
  std::unique_ptr<NodeRunner> runner = NodeRunner::Open(dir, nodeNumber, error);
  if (!runner) {
    std::fprintf(stderr, "bbshost: %s\n", error.c_str());
    return 1;
  }
  // Both are references into the runner, which therefore has to live until the function returns.
  const HostConfigFile& config = runner->config;
  Node& node = runner->node;
  // With a terminal the session runs on it; without one (a script, a pipe) the caller is on
  // standard input and output and gets the encoder that its record asks for.
  auto console = LocalConsole::Open(config.utf8, node.localVideo());
  Session session(config, node, *runner->loader);
  session.callBegins("local", "");
  const int sysop = SysopRecord(config);
  if (sysop < 0) {
    console.reset();
    return 0;  // asked to stop before the session began: nothing to write back
  }
  if (!session.logIn(sysop)) {
    // The console is let go before anything is printed, here as at the end of the session, so that
    // the message does not go out while the console still holds the terminal.
    console.reset();
    std::fprintf(stderr, "bbshost: cannot read the sysop's record\n");
    return 1;
  }

  // The sysop at the console is the caller; without one, the caller's terminal kind is the
  // one the record asks for, known now.
  CallerLine* line = console.get();
  // Declared outside the branch because line is a bare pointer: the object has to live as long as
  // the session uses it.
  std::unique_ptr<StdioCaller> stdioCaller;
  if (console) {
    node.setLocalConsole(console.get());
  } else {
    // The user's attributes are those of the record that logIn has just loaded, so this cannot
    // move above the login.
    stdioCaller = std::make_unique<StdioCaller>(TerminalKindOf(node.vars().user.attributes), config.utf8, node.bells(),
                                                node.logSink());
    line = stdioCaller.get();
  }
  std::unique_ptr<DumpingLine> dumping;
  // Set to a path, this variable puts the dumping wrapper around whichever line was chosen. Unset,
  // the node talks to that line directly.
  if (const char* dumpPath = std::getenv("BBSHOST_SCREEN_DUMP")) {
    // The wrapper takes *line before line is pointed at the wrapper. The other way round it would
    // forward to itself without end.
    dumping = std::make_unique<DumpingLine>(*line, dumpPath);
    line = dumping.get();
  }
  // The node needs its line before the first module runs, since modules may write to the caller or
  // wait for a key.
  node.setLine(*line);

  int result = 0;
  try {
    // Inside the try and ahead of both branches, so the resident modules are there for a single
    // module as for the menu, and one that ends the session still reaches logOff below.
    session.loadResidentModules();
    if (!module.empty()) {
      if (!session.runModule(module)) result = 1;
    } else {
      session.menu();
    }
    // Sends what is still pending after a normal end. When the session ends by SessionEnded this
    // is skipped, along with the rest of the block.
    node.flushLine(true);
  } catch (const SessionEnded&) {
  }
  // Reached after a normal end and after SessionEnded alike. An ended session leaves result at 0,
  // so only a module that could not be run gives status 1.
  session.logOff();
  console.reset();
  if (result != 0) std::fprintf(stderr, "bbshost: could not run %s; see %s\n", module.c_str(), config.logFile.c_str());
  return result;
}

// Declares the commands with their options, parses the command line once and then carries out the
// command that was named, returning its exit status. The options write straight into the local
// variables and structures declared beside them, so these must stay alive until the dispatch at
// the end.
int Main(int argc, char** argv) {
  // `bbshost users ...` reads its own arguments, so that the same code runs in the tests.
  if (argc >= 2 && std::string(argv[1]) == "users") {
    // The arguments are copied from the third on, past the program name and "users", and before
    // HidePasswordArguments gets argv; the command works from the copy.
    std::string out, err;
    std::vector<std::string> args(argv + 2, argv + argc);
    HidePasswordArguments(argc, argv);
    // The last argument writes pieces of output as soon as the command hands them over; what it
    // collects in out and err is printed after it returns.
    const int code = RunUsersCommand(args, out, err, std::time(nullptr),
                                     [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return code;
  }

  // The title (ps, top) says which node a process is and who is on it: the memory of the
  // command line becomes the title's.
  std::vector<std::string> args(argv + 1, argv + argc);
  // The arguments were copied above because this call takes over their memory. From here on only
  // args may be read, not argv.
  InitProcessTitle(argc, argv);
  CLI::App app{"bbshost: a BBS node for the Kalderus user editor and the online validator", "bbshost"};
  UseHouseStyle(app, true);
  // Exactly one subcommand has to be named; without one the parse fails and none of the branches
  // below is reached.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("bbshost ") + kBbshostVersion, "the program's version");

  std::string demoDir;
  auto* demo = app.add_subcommand("demo", "Write a complete small BBS into DIR");
  demo->add_option("DIR", demoDir, "where the BBS goes (new or empty)")->required();

  std::string runDir, module;
  // 0 means that no number was given, as the option itself accepts only 1 to 255.
  int runNode = 0;
  auto* run = app.add_subcommand("run", "A local session on this terminal, logged in as the sysop");
  AddDirOption(*run, runDir);
  run->add_option("--module", module, "run this module (e.g. kalderus) instead of the menu, then return")
      ->type_name("NAME");
  AddNumberOption(*run, "--node", runNode, 1, 255, "N", "the node number (default: Node in BBSHOST.CFG)");

  ListenOptions listen;
  std::string nodes;
  auto* listenCommand = app.add_subcommand("listen",
                                           "Let callers in over telnet, SSH and from browsers: one node on this "
                                           "terminal, or with --nodes a service of several");
  AddDirOption(*listenCommand, listen.dir);
  auto* portOption =
      AddNumberOption(*listenCommand, "--port", listen.port, 1, 65535, "PORT", "the telnet port (default 2323)");
  AddNumberOption(*listenCommand, "--ssh-port", listen.sshPort, 1, 65535, "PORT",
                  "also take callers over SSH on this TCP port; the host key SSH_HOST_ED25519_KEY is made in the BBS "
                  "directory on first start. SSH users log in as their BBS name with _ for blanks (Sam_Sysop), or "
                  "as SshNewUser (default new) to register");
  AddNumberOption(*listenCommand, "--http-port", listen.httpPort, 1, 65535, "PORT",
                  "also take callers from browsers on this TCP port: the page with its terminal, and its "
                  "WebSocket; plain HTTP, for this machine or behind a reverse proxy that adds TLS");
  listenCommand
      ->add_option("--http-origin", listen.httpOrigin,
                   "the origin the page's WebSocket must come from, as the browser names it "
                   "(https://bbs.example.org behind a proxy); default: the host the page came from")
      ->type_name("URL");
  listenCommand
      ->add_option("--http-page", listen.httpPage,
                   "the folder of the page served to browsers (index.html, assets/); default: the "
                   "program's own, share/bbshost/web")
      ->type_name("DIR");
  // The leading "!" makes the flag store false, so giving --no-telnet turns listen.telnet off.
  // Together with --port it is refused, as there would be no port to set.
  listenCommand
      ->add_flag("!--no-telnet", listen.telnet,
                 "no telnet port: SSH or browser callers only (needs --ssh-port or --http-port)")
      ->excludes(portOption);
  // Looks at several options together, so it has to wait until the subcommand's values are in
  // place. A port of 0 means not given: --no-telnet alone is refused, while --no-telnet --ssh-port
  // 2222 passes. Throwing CLI11's own error makes it a command line error like the others.
  listenCommand->parse_complete_callback([&listen] {
    if (!listen.telnet && listen.sshPort == 0 && listen.httpPort == 0)
      throw CLI::RequiresError("--no-telnet", "--ssh-port or --http-port");
  });
  listenCommand->add_option("--bind", listen.bind, "the address to listen on (default 127.0.0.1: this machine only)")
      ->type_name("ADDR");
  auto* nodeOption = AddNumberOption(*listenCommand, "--node", listen.firstNode, 1, 255, "N",
                                     "the node number (default: Node in BBSHOST.CFG)");
  listenCommand->add_option("--nodes", nodes, "a service of nodes A to B, a process for each caller")
      ->type_name("A-B")
      ->excludes(nodeOption)
      ->check(Checked([](const std::string& v) -> std::string {
        int a = 0, b = 0;
        char end = 0;
        // The %c catches anything after the second number. "1-4" converts two fields and passes,
        // "1-4x" converts three and "1-" only one, so both are refused. The comparisons then turn
        // away "0-3", "4-1" and "1-256"; "3-3" is a valid range of one node.
        const bool ok = std::sscanf(v.c_str(), "%d-%d%c", &a, &b, &end) == 2 && a >= 1 && b >= a && b <= 255;
        // An empty string tells the parser that the value is accepted; any other text is the
        // complaint.
        return ok ? "" : "takes a range of node numbers from 1 to 255, such as 1-4";
      }));
  listenCommand->add_flag("!--no-console", listen.console, "do not use this terminal as the local console");

  std::string reindexDir;
  auto* reindex = app.add_subcommand("reindex", "Rebuild the user index and the questionnaire indexes");
  AddDirOption(*reindex, reindexDir);

  ConsoleOptions consoleOptions;
  auto* consoleCommand = app.add_subcommand(
      "console",
      "Attach this terminal to a running node as its local console: the caller's screen live, the operator keys "
      "(Alt-V among them) sent to the node; Alt-X detaches and leaves the node running");
  AddDirOption(*consoleCommand, consoleOptions.dir);
  // Kept in a variable because --screen below requires this option: a single printout has no list
  // to pick a node from.
  auto* consoleNode = AddNumberOption(*consoleCommand, "--node", consoleOptions.node, 1, 255, "N",
                                      "the node (default: pick one from a list)");
  consoleCommand->add_flag("--take", consoleOptions.take, "take the console over from whoever holds it");
  consoleCommand
      ->add_flag("--screen", consoleOptions.screen,
                 "print the node's screen once as text and attach nothing (needs --node; no terminal needed)")
      ->needs(consoleNode);

  std::string kickDir, kickMessage;
  int kickNode = 0;
  auto* kick = app.add_subcommand(
      "kick",
      "End node N's call as a lost line would (the caller's record written back), the caller shown a message first");
  AddDirOption(*kick, kickDir);
  kick->add_option("N", kickNode, "the node")->required()->check(WholeNumber());
  kick->add_option("--message", kickMessage, "what the caller is shown (default: Your call is ended. Goodbye!)")
      ->type_name("TEXT");

  std::string broadcastDir, broadcastText;
  // Stays 0 when --node is absent, which is how the broadcast to every caller is asked for.
  int broadcastNode = 0;
  auto* broadcast = app.add_subcommand(
      "broadcast", "Show a one-line message to every caller (or one node's) over the screen they are on");
  AddDirOption(*broadcast, broadcastDir);
  broadcast->add_option("TEXT", broadcastText, "the message")->required();
  broadcast->add_option("--node", broadcastNode, "only this node's caller")->type_name("N")->check(WholeNumber());

  // Starts with a valid choice, so leaving --format out gives the table.
  std::string whoDir, whoFormat = "table";
  auto* who = app.add_subcommand(
      "who", "The nodes and who is on each: caller, record, level, line, address, since, idle time, where, console");
  AddDirOption(*who, whoDir);
  AddChoiceOption(*who, "--format", whoFormat, {"table", "json"}, "F",
                  "table (default: a line per node, aligned) or json (the nodes' objects, docs/users-json.md)");
  who->footer(
      "A node is listed when it runs or has a status record in RUN/ of the BBS directory. One whose "
      "number is free in NODES.LCK (ended, or killed) shows as free, whatever its record says; one "
      "that runs without a record of its own yet shows as busy. Idle is minutes:seconds since the "
      "caller's last key, since is the local time the call began.");

  std::string checkDir;
  auto* check = app.add_subcommand(
      "check", "Read every configuration file of the BBS as the host and the modules read it and list each problem");
  AddDirOption(*check, checkDir);
  check->footer(
      "Reads BBSHOST.CFG (keys, values, the directories it names, the resident modules), the user file and "
      "its index, the history, KALDERUS.CFG, the template file KALDERUS.TPL, the question file (NEWUSER.Q), "
      "the message areas' JAM bases and the editor's text screens, and looks at the modes of the files "
      "that hold passwords and private mail (owner only, no symbolic links). Each problem is a line "
      "FILE:LINE: text on standard output (FILE: text for the file as a whole), the count of them on "
      "standard error. Exit status: 0 no problem, 1 problems, 2 a command line it cannot use.");

  std::string usersCommands;
  // Built from the command's own list of names, so the help follows when a subcommand is added.
  // The separator goes before each name but the first.
  for (const std::string& name : UsersCommandNames()) usersCommands += (usersCommands.empty() ? "" : ", ") + name;
  // The users command is carried out at the top of this function, before the parser exists; this
  // entry gives it a place in the general help.
  app.add_subcommand("users", "The user file: " + usersCommands + " (bbshost users --help)");

  {
    std::string out, err;
    // A code of 0 or more ends the program here, with any text the parser produced already in out
    // or err. A negative code means that there is a command to carry out.
    const int code = ParseCommandLine(app, args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    if (code >= 0) return code;
  }

  // A subcommand converts to true when it was named on the command line, and this holds for each
  // of the tests that follow.
  if (*demo) {
    std::string error;
    if (!WriteDemoSystem(demoDir, error)) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
    std::printf("A demo BBS is in %s. The sysop logs in as \"%s\", password \"%s\".\n", demoDir.c_str(), kDemoSysopName,
                kDemoSysopPassword);
    return 0;
  }
  if (*run) {
    // The limit must be set before RunLocal opens the node and user records come into memory.
    NoCoreDumps();
    return RunLocal(runDir, runNode, module);
  }
  if (*consoleCommand) return RunConsoleCommand(consoleOptions);
  if (*kick) return RunKickCommand(kickDir, kickNode, kickMessage);
  if (*broadcast) return RunBroadcastCommand(broadcastDir, broadcastText, broadcastNode);
  if (*who) {
    std::string out, err;
    const int code = RunWho(whoDir, whoFormat, std::time(nullptr), out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return code;
  }
  if (*listenCommand) {
    if (!nodes.empty()) {
      int a = 0, b = 0;
      std::sscanf(nodes.c_str(), "%d-%d", &a, &b);  // a range, as the option's check found
      // The option's check has already refused a bad range, so both numbers are set: "1-4" gives
      // first node 1 and last node 4. Without --nodes, firstNode keeps the value of --node.
      listen.firstNode = a;
      listen.lastNode = b;
      // With a process for each caller there is no single node for this terminal to show, so the
      // console is off whether or not --no-console was given.
      listen.console = false;
    }
    // Called for a web request with the connection it came over. Everything the desk needs is
    // copied from that connection into fresh options, and the lambda captures nothing, so it does
    // not depend on this function's variables.
    listen.desk = [](const WebRequest& request, const WebConnection& connection) {
      DeskOptions desk;
      desk.bbsDir = connection.bbsDir;
      desk.origin = connection.origin;
      desk.log = connection.log;
      desk.brake = connection.brake;
      desk.address = connection.address;
      desk.routes = DeskPageRoutes();
      return ServeDesk(desk, request);
    };
    // Set before listening starts, so that the node processes are forked with the limit in place.
    NoCoreDumps();
    return Listen(listen);
  }
  if (*check) {
    std::string out, err;
    // The problems go to standard output and the summary to standard error, so the list can be
    // piped on its own. The code is 0 or 1 and becomes the exit status.
    const int code = RunCheck(checkDir, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return code;
  }
  if (*reindex) {
    // Said before the work starts, so that a wrong setting is seen even if the rebuild then fails.
    SayConfigProblemsOf(reindexDir);
    std::string report, error;
    // The report is printed only after success; on failure the error alone goes out, with status
    // 1.
    if (!Reindex(reindexDir, report, error)) {
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      return 1;
    }
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What nothing foresaw (memory run out, say) ends the program with its reason on standard
  // error and status 1, not in std::terminate's abort.
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bbshost: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "bbshost: an unexpected error\n");
  }
  // Both handlers fall through to here; a run without an exception has already returned Main's
  // status.
  return 1;
}
