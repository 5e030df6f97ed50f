// The attribute an ANSI screen writes in, as SGR sets it: colours, bold, blink and reverse,
// turned into a PC attribute.
#pragma once

#include <cstdint>

namespace bbshost {

class Pen {
 public:
  // Starts from what the screen writes in already.
  explicit Pen(uint8_t attr) : fg_(attr & 0x07), bg_((attr >> 4) & 0x07), bold_(attr & 0x08), blink_(attr & 0x80) {}

  // One SGR parameter; those we do not know change nothing.
  void sgr(int code);
  uint8_t attr() const {
    const int fg = reverse_ ? bg_ : fg_, bg = reverse_ ? fg_ : bg_;
    return static_cast<uint8_t>((blink_ ? 0x80 : 0) | bg << 4 | (bold_ ? 0x08 : 0) | fg);
  }

 private:
  int fg_, bg_;  // PC colour numbers
  bool bold_, blink_;
  bool reverse_ = false;
};

}  // namespace bbshost
