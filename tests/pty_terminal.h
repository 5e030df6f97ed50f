// A program run in a pseudo-terminal, its output read through a real terminal emulator
// (libvterm), so that a test sees the screen a person would.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct VTerm;

class PtyTerminal {
 public:
  PtyTerminal(int rows, int columns);
  ~PtyTerminal();

  // Starts argv[0] with the arguments; TERM is set to xterm.
  bool start(const std::vector<std::string>& argv);
  void send(const std::string& bytes);
  // Bytes straight into the emulator, as if the program had written them.
  void feed(const std::string& bytes);
  // Reads output until the screen shows text somewhere or seconds pass; true when it does.
  bool waitFor(const std::string& text, double seconds = 10);
  // Reads output until the cursor is at (column, row) or seconds pass; true when it is.
  bool waitForCursor(int column, int row, double seconds = 10);
  // Reads what has arrived within seconds, then returns.
  void drain(double seconds);
  // Waits for the program to end; its exit status, or -1 when it did not end in time.
  int wait(double seconds = 10);
  void signal(int sig);

  std::string row(int r) const;  // from 1, UTF-8, trailing blanks dropped
  std::string screen() const;    // every row, numbered, for failure messages
  bool contains(const std::string& text) const;
  // The cursor: shown or hidden, and its cell as (column, row) from (1, 1).
  bool cursorVisible() const { return cursorVisible_; }
  std::pair<int, int> cursor() const;

 private:
  bool pump(int timeoutMs);
  int rows_, columns_;
  int master_ = -1;
  pid_t child_ = -1;
  VTerm* vt_ = nullptr;
  bool cursorVisible_ = true;
};
