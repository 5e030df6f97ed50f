#include "uikit/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace uikit {

namespace {

struct FrameChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
};

// Code page 437 box characters.
constexpr FrameChars kSingle = {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4};
constexpr FrameChars kDouble = {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD};

constexpr uint8_t kShadowAttr = 0x08;  // dark grey on black
// The shadow falls two columns to the right and one row down (a character cell is about half
// as wide as it is high, so it looks as deep on both sides), starting a row below the top and
// two columns right of the left edge, as a light from the upper left casts it.
constexpr int kShadowColumns = 2;
constexpr int kShadowRows = 1;

// Far beyond any screen: a window reaching further is clamped there, which changes none of
// the cells it shows and keeps every sum of positions inside an int.
constexpr int kFar = 1 << 20;

int Clamped(int v) { return std::clamp(v, -kFar, kFar); }

}  // namespace

Window::Window(int left, int top, int right, int bottom, uint8_t textAttr, unsigned style, FrameLines frame,
               uint8_t frameAttr, std::string_view title)
    : left_(Clamped(left)),
      top_(Clamped(top)),
      right_(Clamped(right)),
      bottom_(Clamped(bottom)),
      textAttr_(textAttr),
      style_(style),
      frame_(frame),
      frameAttr_(frameAttr),
      title_(title),
      titleAttr_(frameAttr) {
  const int edge = framed() ? 1 : 0;
  const int margin = (style_ & kWindowNoMargin) ? 0 : 1;
  textLeft_ = left_ + edge + margin;
  textTop_ = top_ + edge;
  textColumns_ = std::max(0, right_ - edge - margin - textLeft_ + 1);
  textRows_ = std::max(0, bottom_ - edge - textTop_ + 1);
}

Window::~Window() { close(); }

bool Window::covers(int64_t column, int64_t row) const {
  if (column >= left_ && column <= right_ && row >= top_ && row <= bottom_) return true;
  if (!(style_ & kWindowShadow)) return false;
  const bool right = column > right_ && column <= right_ + kShadowColumns && row > top_ && row <= bottom_ + kShadowRows;
  const bool below = row > bottom_ && row <= bottom_ + kShadowRows && column >= left_ + kShadowColumns &&
                     column <= right_ + kShadowColumns;
  return right || below;
}

bool Window::open() {
  if (open_ || right_ < left_ || bottom_ < top_) return false;
  const bool shadow = (style_ & kWindowShadow) != 0;
  const int first = std::max(1, left_);
  const int last = std::min(ScreenColumns(), right_ + (shadow ? kShadowColumns : 0));
  const int firstRow = std::max(1, top_);
  const int lastRow = std::min(ScreenRows(), bottom_ + (shadow ? kShadowRows : 0));
  savedLeft_ = first;
  savedTop_ = firstRow;
  savedColumns_ = std::max(0, last - first + 1);
  savedRows_ = std::max(0, lastRow - firstRow + 1);
  saved_.clear();
  saved_.reserve(static_cast<size_t>(savedColumns_) * static_cast<size_t>(savedRows_));
  for (int r = 0; r < savedRows_; ++r)
    for (int c = 0; c < savedColumns_; ++c) saved_.push_back(GetCell(savedLeft_ + c, savedTop_ + r));
  open_ = true;

  ScreenBatch batch;
  if (shadow)
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = first; c <= last; ++c)
        if (covers(c, r) && !(c <= right_ && r <= bottom_)) SetCellAttribute(c, r, kShadowAttr);
  if (!(style_ & kWindowNoClear))
    for (int r = firstRow; r <= std::min(lastRow, bottom_); ++r)
      PutScreenBlanks(first, r, std::min(last, right_) - first + 1, textAttr_);
  if (framed()) {
    const FrameChars& f = frame_ == FrameLines::Double ? kDouble : kSingle;
    drawTopLine();
    for (int c = std::max(left_ + 1, first); c < right_ && c <= last; ++c)
      PutCell(c, bottom_, {f.horizontal, frameAttr_});
    for (int r = std::max(top_ + 1, firstRow); r < bottom_ && r <= lastRow; ++r) {
      PutCell(left_, r, {f.vertical, frameAttr_});
      PutCell(right_, r, {f.vertical, frameAttr_});
    }
    PutCell(left_, bottom_, {f.bottomLeft, frameAttr_});
    PutCell(right_, bottom_, {f.bottomRight, frameAttr_});
  }
  return true;
}

void Window::drawTopLine() {
  const FrameChars& f = frame_ == FrameLines::Double ? kDouble : kSingle;
  PutCell(left_, top_, {f.topLeft, frameAttr_});
  for (int c = std::max(left_ + 1, 1); c < right_ && c <= ScreenColumns(); ++c)
    PutCell(c, top_, {f.horizontal, frameAttr_});
  PutCell(right_, top_, {f.topRight, frameAttr_});
  const int room = right_ - left_ - 1;
  if (room <= 0 || title_.empty()) return;
  const int length = std::min(room, static_cast<int>(title_.size()));
  PutScreenString(left_ + 1 + (room - length) / 2, top_,
                  std::string_view(title_).substr(0, static_cast<size_t>(length)), titleAttr_);
}

void Window::close() {
  if (!open_) return;
  open_ = false;
  ScreenBatch batch;
  // Only the covered cells go back: the two corners of the bounding rectangle that the shadow
  // leaves out may have been written since.
  for (int r = 0; r < savedRows_; ++r)
    for (int c = 0; c < savedColumns_; ++c)
      if (covers(savedLeft_ + c, savedTop_ + r))
        RestoreCell(savedLeft_ + c, savedTop_ + r,
                    saved_[static_cast<size_t>(r) * static_cast<size_t>(savedColumns_) + static_cast<size_t>(c)]);
  saved_.clear();
}

void Window::setTitle(std::string_view title, uint8_t attr) {
  title_ = title;
  titleAttr_ = attr;
  if (!open_ || !framed()) return;
  ScreenBatch batch;
  drawTopLine();
}

void Window::writeAt(int column, int row, uint8_t attr, std::string_view text) {
  if (!open_) return;
  const int64_t y = static_cast<int64_t>(textTop_) + row - 1;
  if (y < top_ || y > bottom_) return;
  // Between the frame's sides; the whole width when there is no frame.
  const int edge = framed() ? 1 : 0;
  const int64_t first = left_ + edge, last = right_ - edge;
  const int64_t x = static_cast<int64_t>(textLeft_) + column - 1;
  const int64_t from = std::max(x, first);
  const int64_t to = std::min(x + static_cast<int64_t>(text.size()) - 1, last);
  if (from > to) return;
  PutScreenString(static_cast<int>(from), static_cast<int>(y),
                  text.substr(static_cast<size_t>(from - x), static_cast<size_t>(to - from + 1)), attr);
}

void Window::printAt(int column, int row, uint8_t attr, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  writeAt(column, row, attr, text);
}

}  // namespace uikit
