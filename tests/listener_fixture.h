// What the tests of `bbshost listen` share: a demo BBS in a scratch folder, a free port, the
// listener as a service process, the user file read back, and a caller's walk through the
// registration, whatever line the caller is on.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/telnet_client.h"

// Where a program is on the PATH; empty when it is not.
inline std::string ProgramPath(const char* name) {
  std::string path;
  if (FILE* p = popen((std::string("command -v ") + name + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    if (fgets(line, sizeof line, p)) path = line;
    pclose(p);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ListenerFixture : public ::testing::Test {
 protected:
  // The demo BBS in a new folder /tmp/<prefix>-XXXXXX, and a port nobody listens on.
  void makeBbs(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    dir = root + "/bbs";
    ASSERT_EQ(std::system((std::string(BBSHOST_PROGRAM) + " demo " + dir + " >/dev/null").c_str()), 0);
    port = FreePort();
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    stopListener();
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  // `bbshost listen --dir DIR` and the arguments, its output in the test's folder.
  void startListener(const std::vector<std::string>& arguments) {
    listener = fork();
    ASSERT_GE(listener, 0);
    if (listener == 0) {
      const std::string out = root + "/listen.out";
      freopen(out.c_str(), "w", stdout);
      freopen(out.c_str(), "a", stderr);
      freopen("/dev/null", "r", stdin);
      std::vector<std::string> args = {BBSHOST_PROGRAM, "listen", "--dir", dir};
      args.insert(args.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(BBSHOST_PROGRAM, argv.data());
      _exit(127);
    }
  }
  // SIGTERM, as a service manager stops it; its exit status.
  int stopListener() {
    if (listener <= 0) return -1;
    kill(listener, SIGTERM);
    int status = 0;
    waitpid(listener, &status, 0);
    listener = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  UserRecord storedUser(int n) const {
    bbshost::UserFile users(dir + "/Users.Bbs");
    UserRecord u{};
    EXPECT_TRUE(users.read(n, u));
    return u;
  }

  // A known user from the name prompt to the menu: name, password, the look at the terminal.
  template <class Caller>
  static void logIn(Caller& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send(name + "\r\n");
    ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
    c.send(password + "\r\n");
    ASSERT_TRUE(c.waitFor("Does it look right?")) << c.screen();
    c.send("y");
    ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
  }

  // A new user from the password prompt to the menu: password twice, city, ANSI, the demo's
  // four questions, and the look at the terminal. enter: what the caller's Enter sends.
  template <class Caller>
  static void registerFromPassword(Caller& c, const std::string& password, const std::string& city,
                                   const std::string& enter) {
    ASSERT_TRUE(c.waitFor("Choose a password")) << c.screen();
    c.send(password + enter);
    ASSERT_TRUE(c.waitFor("once more")) << c.screen();
    c.send(password + enter);
    ASSERT_TRUE(c.waitFor("Your city")) << c.screen();
    c.send(city + enter);
    ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
    c.send("a");
    for (const char* question : {"hear of this BBS", "modem", "areas interest", "run a BBS"}) {
      ASSERT_TRUE(c.waitFor(question)) << c.screen();
      c.send(std::string("About ") + question + enter);
    }
    ASSERT_TRUE(c.waitFor("Does it look right?")) << c.screen();
    c.send("y");
    ASSERT_TRUE(c.waitFor("Main menu")) << c.screen();
  }

  std::string root, dir;
  int port = 0;
  pid_t listener = -1;
};
