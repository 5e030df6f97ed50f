#include "bbshost/term/theme.h"

namespace bbshost {

namespace {
struct Default {
  uint8_t code;
  uint8_t attr;
};
// Distinct attributes, so that a test can read a cell's colour code back.
constexpr Default kDefaults[] = {
    {0x01, 0x0B},  // accent: light cyan
    {0x02, 0x0E},  // values: yellow
    {0x03, 0x0F},  // emphasis: white
    {0x04, 0x0D},  // menu accents: light magenta
    {0x05, 0x09},  // frames: light blue
    {0x06, 0x03},  // labels: cyan
    {0x07, 0x07},  // normal: grey
    {0x11, 0x0C},  // alert: light red
    {0x13, 0x0A},  // change: light green
};
}  // namespace

ColourTheme::ColourTheme() {
  for (const auto& d : kDefaults) attr_[d.code] = d.attr;
}

int ColourTheme::codeOf(uint8_t attr) const {
  for (const auto& d : kDefaults)
    if (attr_[d.code] == attr) return d.code;
  return -1;
}

bool ColourTheme::set(uint8_t code, uint8_t attr) {
  if (!isColourCode(code)) return false;
  attr_[code] = attr;
  return true;
}

}  // namespace bbshost
