/*
 * Runs a child program on a pseudo-terminal and keeps its screen in a libvterm emulator of the
 * same size. Output moves only while waitFor, waitForCursor, drain or wait is running: each loops
 * over pump, which reads one chunk from the master side, gives it to the emulator and sends the
 * emulator's replies back. row, contains and cursor look at the emulator's state alone, so they
 * show the screen as of the last pump or feed.
 */
#include "pty_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bbshost/term/cp437.h"

namespace {
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// user is the address of cursorVisible_, handed over in the constructor.
int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}
VTermScreenCallbacks Callbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = OnTermProp;
  return callbacks;
}
// Static, because libvterm keeps the pointer to this table and does not copy it.
const VTermScreenCallbacks kCallbacks = Callbacks();
}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen, &kCallbacks, &cursorVisible_);
  vterm_screen_reset(screen, 1);
}

std::pair<int, int> PtyTerminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

PtyTerminal::~PtyTerminal() {
  // wait sets child_ to -1 once it has reaped the program; without this test kill(-1) would signal
  // every process the user may signal.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

bool PtyTerminal::start(const std::vector<std::string>& argv) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);
  child_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (child_ < 0) return false;
  if (child_ == 0) {
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path; when it fails, the child exits with
    // 127.
    execv(args[0], args.data());
    _exit(127);
  }
  return true;
}

void PtyTerminal::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void PtyTerminal::feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

bool PtyTerminal::pump(int timeoutMs) {
  struct pollfd p {};
  p.fd = master_;
  p.events = POLLIN;
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  vterm_input_write(vt_, buffer, static_cast<size_t>(n));
  // Answer the terminal's own queries (cursor position reports) as a terminal would.
  char reply[256];
  size_t r = vterm_output_read(vt_, reply, sizeof reply);
  if (r) send(std::string(reply, r));
  return true;
}

bool PtyTerminal::waitFor(const std::string& text, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (!contains(text)) {
    // The screen is checked before the clock, so text already there, even from an earlier step,
    // returns true at once.
    if (Since(start) > seconds) return false;
    pump(50);
  }
  return true;
}

bool PtyTerminal::waitForCursor(int column, int row, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (cursor() != std::make_pair(column, row)) {
    if (Since(start) > seconds) return false;
    pump(50);
  }
  return true;
}

void PtyTerminal::drain(double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (Since(start) < seconds) pump(20);
}

int PtyTerminal::wait(double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (Since(start) < seconds) {
    // Output is read on while waiting, since a program blocked on a full terminal buffer could not
    // exit.
    pump(20);
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      // Death by a signal becomes 128 plus its number, as in a shell: SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return -1;
}

void PtyTerminal::signal(int sig) {
  if (child_ > 0) kill(child_, sig);
}

std::string PtyTerminal::row(int r) const {
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int c = 0; c < columns_; ++c) {
    VTermScreenCell cell;
    VTermPos pos{r - 1, c};
    vterm_screen_get_cell(screen, pos, &cell);
    // A cell never written holds 0 and is read as a blank; of a cell with combining marks just the
    // base character is taken.
    uint32_t cp = cell.chars[0] ? cell.chars[0] : ' ';
    bbshost::AppendUtf8(text, cp);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyTerminal::screen() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += std::to_string(r) + "|" + row(r) + "\n";
  return out;
}

bool PtyTerminal::contains(const std::string& text) const {
  // Rows are searched one by one, so text that wraps onto the next row is not found, nor are
  // blanks at a row's end.
  for (int r = 1; r <= rows_; ++r)
    if (row(r).find(text) != std::string::npos) return true;
  return false;
}
