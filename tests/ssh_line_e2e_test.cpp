// The SSH line as a part of its own (ssh_line.so): libssh and the libraries under it are in a
// listener given an SSH port and in no other bbshost process, and a listener that cannot have
// the line says so and does not start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

namespace fs = std::filesystem;

// The libraries that come with Debian's libssh: itself, OpenSSL's crypto, Kerberos.
constexpr const char* kSshLibraries[] = {"/libssh.so", "/libcrypto.so", "/libgssapi_krb5.so", "/libkrb5.so",
                                         "/libk5crypto.so"};

// A program started with its standard output and error on one pipe, its input on another that
// stays open (a local session waits for keys), killed with SIGKILL when the test is done with it.
class Started {
 public:
  explicit Started(const std::vector<std::string>& args) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Started() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads the output until it holds text (empty: any byte) or seconds pass; true when it does.
  bool waitForOutput(const std::string& text, double seconds = 20) {
    for (int waited = 0; waited < seconds * 20; ++waited) {
      if (text.empty() ? !output_.empty() : output_.find(text) != std::string::npos) return true;
      if (!readSome(50)) return false;
    }
    return false;
  }
  // Waits for the program to end; its exit status, or -1 when it did not end within seconds.
  int exitStatus(double seconds = 20) {
    for (int waited = 0; waited < seconds * 20; ++waited) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        while (readSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!readSome(50)) usleep(50 * 1000);  // the output ended before the program did
    }
    return -1;
  }
  int stop() {
    kill(pid_, SIGTERM);
    return exitStatus();
  }

 private:
  // false at the end of the output
  bool readSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool ended_ = false;
  std::string output_;
};

// The files mapped into the process, one a line, as /proc/PID/maps names them.
std::string MappedFiles(pid_t pid) { return ReadAll("/proc/" + std::to_string(pid) + "/maps"); }

class SshLineTest : public ListenerFixture {
 protected:
  void SetUp() override { makeBbs("bbshost-sshline"); }
};

// Each kind of bbshost process, once it has started: only the one with an SSH port maps libssh
// and the libraries under it, only the one with an HTTP port libwebsockets. The listeners with
// the ports are the proof that the names looked for are the names these libraries are mapped
// under.
TEST_F(SshLineTest, OnlyAListenerWithAnSshPortMapsTheSshLibraries) {
  const std::string program = BBSHOST_PROGRAM;
  const std::string page = root + "/web";
  fs::create_directories(page);
  std::ofstream(page + "/index.html") << "<title>{{BBS_NAME}}</title>\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string started;  // what the output holds once it runs: empty, any output
    bool ssh;
    bool web = false;
  } kCases[] = {
      {"a local session", {program, "run", "--dir", dir}, "", false},
      {"a telnet-only service",
       {program, "listen", "--dir", dir, "--port", std::to_string(port), "--nodes", "1-2"},
       "listening on",
       false},
      {"an SSH service",
       {program, "listen", "--dir", dir, "--no-telnet", "--ssh-port", std::to_string(port), "--nodes", "1-2"},
       "listening on",
       true},
      {"a browsers' service",
       {program, "listen", "--dir", dir, "--no-telnet", "--http-port", std::to_string(port), "--http-page", page,
        "--nodes", "1-2"},
       "listening on",
       false,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Started run(c.args);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.waitForOutput(c.started)) << run.output();
    ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(run.pid()) + "/exe"), fs::canonical(program));
    const std::string maps = MappedFiles(run.pid());
    for (const char* library : kSshLibraries) {
      // libwebsockets links OpenSSL too.
      if (c.web && std::string_view(library) == "/libcrypto.so") continue;
      EXPECT_EQ(maps.find(library) != std::string::npos, c.ssh) << library << "\n" << maps;
    }
    EXPECT_EQ(maps.find("/ssh_line.so") != std::string::npos, c.ssh) << maps;
    EXPECT_EQ(maps.find("/libwebsockets.so") != std::string::npos, c.web) << maps;
    EXPECT_EQ(maps.find("/web_line.so") != std::string::npos, c.web) << maps;
    // A node holds the users' passwords: a crash leaves no core file of it, nor of the
    // listener whose limit each node process inherits.
    const std::string limits = ReadAll("/proc/" + std::to_string(run.pid()) + "/limits");
    EXPECT_NE(limits.find("Max core file size        0                    0 "), std::string::npos) << limits;
  }
}

// A copy of the program in a folder of its own, as an install that lost ssh_line.so or holds a
// damaged one: with an SSH port the listener says in one line why and where it looked, and
// ends with the status of the other start-up failures, before any port is open. Without one,
// the copy serves as the program does.
TEST_F(SshLineTest, AListenerThatCannotHaveTheSshLineDoesNotStart) {
  const std::string copyRoot = root + "/copy";
  fs::create_directories(copyRoot + "/bin");
  fs::create_directories(copyRoot + "/lib/bbshost");
  const std::string copy = copyRoot + "/bin/bbshost";
  fs::copy_file(BBSHOST_PROGRAM, copy);
  const std::string installed = copyRoot + "/lib/bbshost/", beside = copyRoot + "/bin/";

  const std::string so = installed + "ssh_line.so";
  struct Case {
    const char* name;
    std::function<void()> make;  // puts lib/bbshost/ssh_line.so there, or not
    std::string said;
  } kCases[] = {
      {"missing", [] {},
       "bbshost: cannot serve SSH callers: the SSH line ssh_line.so is missing (looked in " + installed + ", " +
           beside + ")\n"},
      {"no shared object", [&] { std::ofstream(so) << "not a library\n"; },
       "bbshost: cannot serve SSH callers: cannot load the SSH line: " + so + ": "},
      {"another shared object", [&] { fs::copy_file(PROBE_MODULE, so); },
       "bbshost: cannot serve SSH callers: " + so +
           " is not the SSH line of this bbshost (reinstall it with the program)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(so);
    c.make();
    Started service({copy, "listen", "--dir", dir, "--ssh-port", std::to_string(port), "--nodes", "1-2"});
    EXPECT_EQ(service.exitStatus(), 1) << service.output();
    EXPECT_EQ(service.output().rfind(c.said, 0), 0u) << service.output();
    EXPECT_EQ(std::count(service.output().begin(), service.output().end(), '\n'), 1) << service.output();
    TelnetClient probe;
    EXPECT_FALSE(probe.connect(port, 0.2)) << "no port is open";

    // One node on this terminal: the same, on the terminal.
    PtyTerminal term(10, 250);
    ASSERT_TRUE(term.start({copy, "listen", "--dir", dir, "--ssh-port", std::to_string(port)}));
    EXPECT_EQ(term.wait(20), 1) << term.screen();
    const std::string shown = c.said.back() == '\n' ? c.said.substr(0, c.said.size() - 1) : c.said;
    EXPECT_TRUE(term.contains(shown)) << term.screen();
  }

  // The same copy still serves as the program: the sysop's command line, a telnet service.
  Started users({copy, "users", "list", "--dir", dir});
  EXPECT_EQ(users.exitStatus(), 0) << users.output();
  EXPECT_NE(users.output().find("Sam Sysop"), std::string::npos) << users.output();
  Started telnet({copy, "listen", "--dir", dir, "--port", std::to_string(port), "--nodes", "1-2"});
  ASSERT_TRUE(telnet.waitForOutput("listening on")) << telnet.output();
  EXPECT_EQ(telnet.stop(), 0) << telnet.output();
  EXPECT_EQ(telnet.output().find("ssh_line"), std::string::npos) << telnet.output();
}

}  // namespace
