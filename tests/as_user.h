// Code run as a user without root's rights, for the permission cases a test run as root (as CI
// runs) cannot make with modes, since root writes anything: the body runs in a child process
// that has given root up for another uid and gid, and the text it returns comes back. What
// the child does to the test's own state stays in the child. Only root can switch users:
// elsewhere switched() is false and why() says so, for a visible skip.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

class AsUser {
 public:
  static constexpr uid_t kUid = 12345;
  static constexpr gid_t kGid = 12345;

  // switchUser false: the body runs in a child as this same user (no root needed), for code
  // that must not change the test's process (signal handlers, a listener that might not end).
  explicit AsUser(const std::function<std::string()>& body, uid_t uid = kUid, gid_t gid = kGid,
                  bool switchUser = true) {
    if (switchUser && geteuid() != 0) {
      why_ = "not root: this process cannot become another user";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      why_ = std::string("no pipe: ") + std::strerror(errno);
      return;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      why_ = std::string("no child: ") + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      return;
    }
    if (pid == 0) {
      close(fds[0]);
      // A body that would hang is ended, and so is the child: the test then fails, not waits.
      alarm(60);
      std::string result;
      if (switchUser && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
        result = std::string(1, kCannotSwitch) + std::strerror(errno);
      else
        result = body();
      for (size_t done = 0; done < result.size();) {
        const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      result_.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!result_.empty() && result_[0] == kCannotSwitch) {
      why_ = "cannot become uid " + std::to_string(uid) + ": " + result_.substr(1);
      result_.clear();
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      why_ = "the child ended with status " + std::to_string(status);
      failed_ = true;
    } else {
      switched_ = true;
    }
  }

  // The body ran (as the other user) and ended normally.
  bool switched() const { return switched_; }
  // The body ran but did not end by itself (it hung, or died): a test failure, not a skip.
  bool failed() const { return failed_; }
  const std::string& why() const { return why_; }
  const std::string& result() const { return result_; }

 private:
  static constexpr char kCannotSwitch = '\x01';
  bool switched_ = false;
  bool failed_ = false;
  std::string why_;
  std::string result_;
};
