// The caller's line: keys in, screen out, hang-up, size. The local console, a caller on
// standard input and output, and a test script are lines; the node knows only this.
#pragma once

#include "bbshost/term/screen.h"

namespace bbshost {

// How a wait for a key ended.
enum class KeyWait {
  Key,   // a key came
  Idle,  // none yet: the node looks at the session (stop, time) and waits again
  Gone,  // none will come: the line is gone
};

struct LineSize {
  int columns, rows;
};

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // Waits for the next key, at most about timeoutMs.
  virtual KeyWait waitKey(int& key, int timeoutMs) = 0;
  // The next key if one is waiting, else 0.
  virtual int pollKey() = 0;
  // Shows what changed in the screen, then a bell for each bell counted since the last flush.
  // waiting: the node is about to wait for a key; otherwise a line may put it off, so that a
  // module counting records on the screen does not flood a slow line.
  virtual void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) = 0;
  // Whether a key has come that the next waitKey returns at once: the caller typed ahead of
  // the node (a pasted line, a client that sends whole lines).
  virtual bool keyTypedAhead() const { return false; }
  // flush(waiting) before the node takes a key typed ahead: the screen's changes become the
  // same bytes as there, but a line may hold them for its next flush, so that the echo of a
  // pasted line goes out in one write rather than a write a key.
  virtual void flushTypedAhead(const ScreenModel& screen, int bellsSoFar) { flush(screen, bellsSoFar, true); }
  // The node ends the session (its termination handler has run): nothing more is sent.
  virtual void hangUp() {}
  // The wait said Gone because the caller typed nothing for the line's idle time: the line
  // still carries output until hangUp, so that the caller can be told why.
  virtual bool idleTooLong() const { return false; }
  // Keys from the local console's keyboard: BIOS codes, which go through the sysop-key
  // handlers and reach the caller as their caller meaning.
  virtual bool localKeys() const { return false; }
  // A descriptor that ends a wait early when it becomes readable (the node's console socket):
  // waitKey then says Idle, so that the node looks at it at once. -1: none.
  virtual void setWakeFd(int fd) { (void)fd; }
  // The descriptor the line's keys arrive on when it is a terminal of this process, -1 when it
  // is not (so that a wait on another line can wake for them too).
  virtual int inputFd() const { return -1; }
  // The caller's terminal; every line shows the model's caller rows today.
  virtual LineSize size() const { return {ScreenModel::kColumns, ScreenModel::kCallerRows}; }
};

}  // namespace bbshost
