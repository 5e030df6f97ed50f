// A caller on standard input and output, for a session without a terminal (a script, a
// pipe): keys are decoded from the bytes that arrive, the screen goes out through the ANSI or
// AVATAR encoder the caller's record asks for. End of input is a lost line.
#pragma once

#include <cstdint>

#include "input_decoder.h"
#include "keys.h"
#include "node.h"
#include "terminal_output.h"

namespace bbshost {

class StdioCaller : public KeySource {
 public:
  StdioCaller(Node& node, bool utf8, int inFd = 0, int outFd = 1);
  bool waitKey(int& key) override;
  int pollKey() override;
  // Sends what changed; waiting says the node is about to wait for a key.
  void flush(bool waiting);

 private:
  bool readInput(int timeoutMs);  // false at the end of input
  static int64_t NowMs();

  Node& node_;
  int in_, out_;
  bool ended_ = false;
  bool droppedLogged_ = false;  // said once a session
  InputDecoder decoder_;
  TerminalOutput output_;
};

}  // namespace bbshost
