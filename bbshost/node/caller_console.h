// The caller's side of the node as the services above the service table see it: text in the
// caller's colours out, a line typed in. The node is one; a service given only this cannot
// reach the rest of the node.
#pragma once

namespace bbshost {

class CallerConsole {
 public:
  virtual void setColour(int colourCode) = 0;
  virtual void putString(const char* text) = 0;
  // Text with the host's colour codes.
  virtual void printText(const char* text) = 0;
  // Esc cancels with an empty answer, unless escapeCancels is false.
  virtual void inputField(char* buffer, int maxLength, int mode, bool escapeCancels) = 0;

 protected:
  ~CallerConsole() = default;
};

}  // namespace bbshost
