#include "bbshost/term/terminal_output.h"

#include <string>
#include <utility>

namespace bbshost {

TerminalOutput::TerminalOutput(TerminalKind kind, bool utf8, Send send, NowMs nowMs, bool ansiRepeats)
    : encoder_(kind, utf8, ansiRepeats), send_(std::move(send)), nowMs_(std::move(nowMs)) {}

void TerminalOutput::update(const ScreenModel& model, int bellsSoFar, bool force) {
  if (!force) {
    // Asking the model's rows for their generations costs far less than an encode.
    if (bellsSoFar <= bellsSent_ && shown_.encodedFrom(model)) return;
    const int64_t now = nowMs_();
    if (!unsentSinceMs_) unsentSinceMs_ = now;
    if (now - *unsentSinceMs_ < kIntervalMs) return;
  }
  unsentSinceMs_.reset();
  std::string bytes;
  encoder_.encode(model, shown_, bytes);
  // The bells go after the screen they rang with, which is as near their place as deferred
  // output allows.
  if (bellsSoFar > bellsSent_) bytes.append(static_cast<size_t>(bellsSoFar - bellsSent_), '\x07');
  bellsSent_ = bellsSoFar;
  if (bytes.empty()) return;
  send_(bytes);
  bytesSent_ += bytes.size();
}

}  // namespace bbshost
