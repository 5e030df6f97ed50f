// The node's status line (row 25) as text: who is on, level and time left, and what the host
// has to say (an operator key's answer, a page, a problem), laid out in the columns it has; and
// the pages of operator keys that F1 steps through.
#pragma once

#include <string>

namespace bbshost {

struct StatusFields {
  int node = 0;
  std::string name;   // the caller's; empty: none
  std::string stats;  // level and time left; empty: not shown
  std::string message;
};

// The line in at most width columns. The message is always whole, when it fits at all: room is
// made by cutting the name, then leaving it out, then leaving out the level and time instead
// (the name back), then the name, then the node.
std::string StatusLineText(const StatusFields& fields, int width);

// "Level 20    Left  58 min"; minutesLeft < 0: no limit.
std::string StatusStats(unsigned level, int minutesLeft);

// F1 steps from the status through these pages of the operator keys and back; each fits the
// status line beside an attached console's hint.
inline constexpr int kKeyPages = 2;
// Page 1 or 2.
const char* KeyPageText(int page);

}  // namespace bbshost
