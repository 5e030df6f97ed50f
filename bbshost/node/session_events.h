// What the node tells the session while a module runs: the session implements it, the node
// calls it from inside its service calls.
#pragma once

#include <string>

namespace bbshost {

class SessionEvents {
 public:
  // A local console key that no sysop-key handler consumed; true when it was one of the
  // host's own operator keys (it then types nothing for the caller).
  virtual bool operatorKey(int key) = 0;
  // Asked before and during every wait for a key: true ends the session.
  virtual bool timeUp() = 0;
  // What the caller is told when timeUp ended the session, as the line goes; empty: nothing.
  virtual std::string timeUpText() const { return {}; }
  // About once a second while the node waits at the local console.
  virtual void updateStatusLine() = 0;
  // A problem the sysop must see now (a save that failed), empty when it is over.
  virtual void alert(const std::string& text) = 0;
  // A module goes on running long after the caller hung up (Node::calledAfterHangUp): the
  // caller's record is written back now, since the node's process ends next. Nothing to write
  // without a session.
  virtual void abandonCall() {}

 protected:
  ~SessionEvents() = default;
};

}  // namespace bbshost
