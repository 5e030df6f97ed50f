// Maps the modules' colour codes to PC text attributes.
#pragma once

#include <cstdint>

namespace bbshost {

class ColourTheme {
 public:
  ColourTheme();  // the default theme, a distinct attribute for each code (bbshost.cfg(5))

  // True for the bytes that select a colour in printed text.
  static bool isColourCode(uint8_t byte) {
    // Bit n: byte n is a colour code (0x01-0x07, 0x11, 0x13).
    constexpr uint32_t kCodes = 0xFEu | (1u << 0x11) | (1u << 0x13);
    return byte < 32 && (kCodes >> byte & 1u);
  }
  uint8_t attrOf(uint8_t code) const { return attr_[code & 0x1F]; }
  // The colour code whose attribute this is, -1 when none has it.
  int codeOf(uint8_t attr) const;
  // false when code is not a colour code.
  bool set(uint8_t code, uint8_t attr);

 private:
  uint8_t attr_[32] = {};
};

}  // namespace bbshost
