// A window on the local screen: its cells (left, top) to (right, bottom) from (1, 1), a text
// attribute, a frame and a title, and the cells it covers saved when it opens and put back
// exactly when it closes. Windows stack: one opened over another is closed before it.
//
// The text area of a framed window starts one row below the top edge and two columns right of
// the left edge (one without the inner margin); positions in it count from (1, 1). Row 0 is the
// top frame line and the row below the last text row the bottom one, so text can be written on
// the frame lines; writes never reach past the window, nor onto the frame's sides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/screen.h"

namespace uikit {

enum WindowStyle : unsigned {
  kWindowShadow = 0x01,    // the cells right of and below the window darkened, characters kept
  kWindowFrame = 0x02,     // a frame on the window's edge, in the frame attribute
  kWindowNoMargin = 0x04,  // no blank column between the sides and the text area
  kWindowNoClear = 0x08,   // the inside is left as the screen showed it
};

enum class FrameLines { Single, Double };

class Window {
 public:
  // The title goes on the top frame line in the frame attribute until setTitle says otherwise.
  Window(int left, int top, int right, int bottom, uint8_t textAttr, unsigned style = 0,
         FrameLines frame = FrameLines::Single, uint8_t frameAttr = 0x07, std::string_view title = {});
  ~Window();  // closes the window when it is open
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Saves what the window and its shadow cover, then draws it. False when it is already open
  // or has no cells (right left of left, bottom above top).
  bool open();
  // Puts back every cell the window and its shadow covered; nothing when it is not open.
  void close();
  bool isOpen() const { return open_; }

  // Centred on the top frame line, cut to the room between the corners; a window without a
  // frame keeps the title and shows none.
  void setTitle(std::string_view title, uint8_t attr);

  // Text at (column, row) of the text area; nothing while the window is closed.
  void writeAt(int column, int row, uint8_t attr, std::string_view text);
  void printAt(int column, int row, uint8_t attr, const char* format, ...) __attribute__((format(printf, 5, 6)));

  // The text area on the screen: its first cell and its size.
  int textLeft() const { return textLeft_; }
  int textTop() const { return textTop_; }
  int textColumns() const { return textColumns_; }
  int textRows() const { return textRows_; }
  uint8_t textAttribute() const { return textAttr_; }

 private:
  bool framed() const { return (style_ & kWindowFrame) != 0; }
  bool covers(int64_t column, int64_t row) const;
  void drawTopLine();

  int left_, top_, right_, bottom_;
  uint8_t textAttr_;
  unsigned style_;
  FrameLines frame_;
  uint8_t frameAttr_;
  std::string title_;
  uint8_t titleAttr_;
  int textLeft_, textTop_, textColumns_, textRows_;

  bool open_ = false;
  // What the window and its shadow covered: the bounding rectangle's cells on the screen.
  int savedLeft_ = 0, savedTop_ = 0, savedColumns_ = 0, savedRows_ = 0;
  std::vector<ScreenCell> saved_;
};

}  // namespace uikit
