// A text screen's bytes taken apart into what they ask for: glyphs, controls, ANSI sequences
// and AVATAR commands, with nothing known of the screen they are drawn on (screen_actions.h
// draws them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bbshost {

class ScreenEvents {
 public:
  virtual ~ScreenEvents() = default;

  // A byte to show as its CP437 glyph, controls of no meaning here among them.
  virtual void print(uint8_t glyph) = 0;
  // CR, LF, BS, TAB, BEL, and FF.
  virtual void control(uint8_t byte) = 0;
  // ESC [ parameters final. An empty parameter is 0; a sequence with private or intermediate
  // bytes is dropped, since none of ours has them.
  static constexpr int kMaxParams = 16;
  virtual void csi(uint8_t final, const int* params, int count) = 0;
  // AVATAR only: ^V, the command byte and as many argument bytes as it takes.
  virtual void avatar(uint8_t command, const uint8_t* args, size_t count) = 0;
  // Asked before each byte and each glyph of a repeat: true ends the screen.
  virtual bool stopped() const = 0;
};

enum class ScreenSyntax { Ansi, Avatar };

// Ends at the input's end, at a truncated sequence and at a bare 0x1A (DOS's end of text).
// AVATAR's repeats (^Y, ^V^Y) arrive as the glyphs and controls they stand for, one by one;
// ^V^Y's own event comes before them.
void ParseScreen(std::string_view bytes, ScreenSyntax syntax, ScreenEvents& events);

}  // namespace bbshost
