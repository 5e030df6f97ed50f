// What a text screen's events do to the screen model: the cursor, the cells, the attribute
// (through a Pen for SGR, directly for AVATAR), and a bound on the work a file may ask for.
#pragma once

#include <cstdint>
#include <functional>

#include "bbshost/term/pen.h"
#include "bbshost/term/screen.h"
#include "bbshost/term/screen_parser.h"

namespace bbshost {

class ScreenActions final : public ScreenEvents {
 public:
  // stop, when given, is asked after each line feed and now and then during long work.
  ScreenActions(ScreenModel& screen, ScreenSyntax syntax, const std::function<bool()>& stop)
      : s_(screen), avatar_(syntax == ScreenSyntax::Avatar), stop_(stop), pen_(screen.attr()) {}

  // A file of 1 MiB cannot hold more plain text than this; only repeats and area commands
  // reach it, and past it the display ends instead of keeping the node from answering.
  static constexpr long kMaxWork = 4'000'000;

  bool overWork() const { return overWork_; }

  void print(uint8_t glyph) override;
  void control(uint8_t byte) override;
  void csi(uint8_t final, const int* params, int count) override;
  void avatar(uint8_t command, const uint8_t* args, size_t count) override;
  bool stopped() const override { return stopped_; }

 private:
  void work(long cells);
  void lineFeed();
  void fill(int c1, int r1, int c2, int r2, Cell cell);
  void scrollArea(bool up, int lines, int upper, int left, int lower, int right);
  Cell blank() const { return Cell{' ', s_.attr()}; }

  ScreenModel& s_;
  const bool avatar_;
  const std::function<bool()>& stop_;
  Pen pen_;
  bool stopped_ = false;
  bool overWork_ = false;
  long work_ = 0;
  long lastLook_ = 0;
  bool insert_ = false;  // AVATAR's insert mode: glyphs push the rest of the row right
  int savedCol_ = 1, savedRow_ = 1;
};

}  // namespace bbshost
