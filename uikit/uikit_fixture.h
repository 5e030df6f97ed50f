// What the window kit's tests share: the node with a scripted local console (its keys are the
// local keyboard's, its flushes the kit's refreshes), and the local video memory read cell by
// cell.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "uikit/screen.h"

// A local screen of any size in place of the node's: the host table with another video
// memory, guarded by bytes on both sides that no write of the kit may change.
class OwnScreen {
 public:
  OwnScreen(int columns, int rows, int videoMode = 3)
      : columns_(columns),
        rows_(rows),
        mode_(videoMode),
        bytes_(kGuard * 2 + static_cast<size_t>(columns * rows) * 2, kGuardByte) {
    std::memset(bytes_.data() + kGuard, 0, static_cast<size_t>(columns * rows) * 2);
  }
  // In a test's body: the kit takes this screen.
  void bind(bool withVideo = true) {
    api_ = *HostTable();
    api_.localVideo = withVideo ? bytes_.data() + kGuard : nullptr;
    api_.localColumns = columns_;
    api_.localRows = rows_;
    api_.localVideoMode = mode_;
    HostBind(&api_);
    uikit::SetupScreen();
  }
  uikit::ScreenCell cell(int column, int row) const {
    const uint8_t* at = bytes_.data() + kGuard + ((row - 1) * columns_ + (column - 1)) * 2;
    return {at[0], at[1]};
  }
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes_[i] != kGuardByte || bytes_[bytes_.size() - 1 - i] != kGuardByte) return false;
    return true;
  }
  // Cells that are no longer all zero.
  int written() const {
    int n = 0;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= columns_; ++c) n += !(cell(c, r) == uikit::ScreenCell{0, 0});
    return n;
  }

 private:
  static constexpr size_t kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;
  int columns_, rows_, mode_;
  std::vector<uint8_t> bytes_;
  HostApi api_{};
};

class UikitTest : public ModuleTest {
 protected:
  UikitTest() {
    local.onFlush = [this](bool) {
      ++refreshes;
      shown.assign(video(), video() + kCells);
    };
    node.setLocalConsole(&local);
  }
  ~UikitTest() override { node.setLocalConsole(nullptr); }

  static constexpr int kColumns = bbshost::ScreenModel::kColumns;
  static constexpr int kRows = bbshost::ScreenModel::kRows;
  static constexpr int kCells = kColumns * kRows;

  // Runs body with the kit set up on the node's local screen.
  bool runKit(const std::function<void()>& body) {
    return run([&] {
      uikit::SetupScreen();
      body();
    });
  }

  const bbshost::Cell* video() const { return node.localVideo(); }
  bbshost::Cell cell(int column, int row) const { return video()[(row - 1) * kColumns + (column - 1)]; }
  uint8_t attr(int column, int row) const { return cell(column, row).attr; }
  // n characters from (column, row).
  std::string text(int column, int row, int n) const {
    std::string s;
    for (int c = column; c < column + n; ++c) s += static_cast<char>(cell(c, row).ch);
    return s;
  }
  std::vector<bbshost::Cell> snapshot() const { return {video(), video() + kCells}; }
  // Every cell different from its neighbours: a letter and an attribute from its position, so
  // that a cell put back in the wrong place, or not at all, shows.
  void pattern() {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        node.localVideo()[(r - 1) * kColumns + (c - 1)] = bbshost::Cell{
            static_cast<uint8_t>('a' + (c + 3 * r) % 26), static_cast<uint8_t>(0x10 + (c * 7 + r) % 0xE0)};
  }
  // The first cell where two screens differ, as "(column,row)", or "" when none does.
  static std::string firstDifference(const std::vector<bbshost::Cell>& a, const std::vector<bbshost::Cell>& b) {
    for (int i = 0; i < kCells; ++i)
      if (!(a[static_cast<size_t>(i)] == b[static_cast<size_t>(i)]))
        return "(" + std::to_string(i % kColumns + 1) + "," + std::to_string(i / kColumns + 1) + ")";
    return "";
  }

  bbshost::ScriptedLine local;  // the local keyboard
  int refreshes = 0;
  std::vector<bbshost::Cell> shown;  // the video memory at the last refresh
};
