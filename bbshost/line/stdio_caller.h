// A caller on standard input and output, for a session without a terminal (a script, a
// pipe): keys are decoded from the bytes that arrive, the screen goes out through the ANSI or
// AVATAR encoder the caller's record asks for. End of input is a lost line.
#pragma once

#include <cstdint>

#include "bbshost/line/caller_line.h"
#include "bbshost/line/input_decoder.h"
#include "bbshost/line/poll_pace.h"
#include "bbshost/store/log_file.h"
#include "bbshost/term/encoder.h"
#include "bbshost/term/terminal_output.h"

namespace bbshost {

class StdioCaller : public CallerLine {
 public:
  // Bells counted before bellsSoFar are not sent; log gets the line's problems.
  StdioCaller(TerminalKind kind, bool utf8, int bellsSoFar, LogSink log, int inFd = 0, int outFd = 1);
  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override;
  void hangUp() override { hungUp_ = true; }
  void setWakeFd(int fd) override { wakeFd_ = fd; }

 private:
  bool readInput(int timeoutMs);  // false at the end of input
  static int64_t NowMs();

  LogSink log_;
  int in_, out_;
  int wakeFd_ = -1;
  bool ended_ = false;          // the input ended, or the output cannot be written
  bool hungUp_ = false;         // the node ended the session
  bool droppedLogged_ = false;  // said once a session
  InputDecoder decoder_;
  PollPace pace_;
  TerminalOutput output_;
};

}  // namespace bbshost
