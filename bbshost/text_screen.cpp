#include "text_screen.h"

#include "local_console.h"
#include "posix_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace bbshost {

namespace {

constexpr int kCols = ScreenModel::kColumns;
constexpr int kRows = ScreenModel::kCallerRows;

constexpr uint8_t kEof = 0x1A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kAvatarCommand = 0x16;  // ^V
constexpr uint8_t kAvatarRepeat = 0x19;   // ^Y
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kAvatarDefaultAttr = 0x03;
constexpr uint8_t kAnsiDefaultAttr = 0x07;

// ANSI numbers colours black red green yellow blue magenta cyan white; the PC's bits are BGR.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr size_t kSauceSize = 128;
constexpr size_t kSauceComments = 104;  // offset of the comment-line count in the record
constexpr size_t kCommentLine = 64;
constexpr size_t kCommentId = 5;        // "COMNT"

class Interpreter {
 public:
  Interpreter(ScreenModel& screen, const std::function<bool()>& stop) : s_(screen), stop_(stop) {
    uint8_t a = s_.attr();
    fg_ = a & 0x07;
    bold_ = a & 0x08;
    bg_ = (a >> 4) & 0x07;
    blink_ = a & 0x80;
  }

  // A file of 1 MiB cannot hold more plain text than this; only repeats and area commands
  // reach it, and past it the display ends instead of keeping the node from answering.
  static constexpr long kMaxWork = 4'000'000;

  bool overWork() const { return overWork_; }

  void run(std::string_view in, bool avatar) {
    size_t i = 0;
    const size_t n = in.size();
    while (i < n && !stopped_) {
      auto b = static_cast<uint8_t>(in[i++]);
      if (b == kEof) return;
      if (b == kEsc) {
        i = escape(in, i);
      } else if (b == kFormFeed) {
        insert_ = false;
        if (avatar) s_.setAttr(kAvatarDefaultAttr);
        s_.clear();
      } else if (avatar && b == kAvatarRepeat) {
        if (n - i < 2) return;
        auto ch = static_cast<uint8_t>(in[i]);
        auto count = static_cast<uint8_t>(in[i + 1]);
        i += 2;
        for (int k = 0; k < count && !stopped_; ++k) plain(ch);
      } else if (avatar && b == kAvatarCommand) {
        i = avatarCommand(in, i);
      } else {
        plain(b);
      }
    }
  }

 private:
  // --- what both kinds share ---

  // Counts cells touched; looks for a stop request now and then, since a long repeat may
  // have no line feed to look at.
  void work(long cells) {
    work_ += cells;
    if (work_ > kMaxWork) {
      stopped_ = overWork_ = true;
    } else if (work_ - lastLook_ >= 65536) {
      lastLook_ = work_;
      if (StopRequested() || (stop_ && stop_())) stopped_ = true;
    }
  }

  void plain(uint8_t b) {
    work(1);
    switch (b) {
      case '\r':
        s_.carriageReturn();
        break;
      case '\n':
        lineFeed();
        if (stop_ && stop_()) stopped_ = true;
        break;
      case 0x08:
        s_.gotoXY(s_.column() - 1, s_.row());
        break;
      case '\t':
        s_.gotoXY(((s_.column() - 1) / 8 + 1) * 8 + 1, s_.row());
        break;
      case 0x07:
        break;  // a bell inside a screen file is noise
      default:
        glyph(b);
    }
  }

  void glyph(uint8_t b) {
    if (insert_) {
      int r = s_.row();
      for (int c = kCols; c > s_.column(); --c) s_.set(c, r, s_.at(c - 1, r));
    }
    s_.put(b);
  }

  // Down one row in the same column, scrolling at the bottom.
  void lineFeed() {
    int column = s_.column();
    s_.newLine();
    s_.gotoXY(column, s_.row());
  }

  void fill(int c1, int r1, int c2, int r2, Cell cell) {
    c1 = std::max(c1, 1);
    r1 = std::max(r1, 1);
    c2 = std::min(c2, kCols);
    r2 = std::min(r2, kRows);
    if (c2 >= c1 && r2 >= r1) work(static_cast<long>(c2 - c1 + 1) * (r2 - r1 + 1));
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) s_.set(c, r, cell);
  }

  Cell blank() const { return Cell{' ', s_.attr()}; }

  // --- ANSI ---

  // i is just after ESC; returns where the input goes on.
  size_t escape(std::string_view in, size_t i) {
    const size_t n = in.size();
    if (i >= n) return n;
    if (in[i] != '[') return i + 1;  // a two-byte escape: nothing we show
    ++i;
    constexpr int kMaxParams = 16;
    int params[kMaxParams] = {};
    int count = 0;
    int value = 0;
    bool digits = false;
    bool ignored = false;  // private or intermediate bytes: no sequence of ours has them
    for (;; ++i) {
      if (i >= n) return n;
      auto c = static_cast<uint8_t>(in[i]);
      if (c >= '0' && c <= '9') {
        value = std::min(value * 10 + (c - '0'), 9999);
        digits = true;
      } else if (c == ';') {
        if (count < kMaxParams) params[count++] = value;
        value = 0;
        digits = false;
      } else if ((c >= 0x3C && c <= 0x3F) || (c >= 0x20 && c <= 0x2F)) {
        ignored = true;
      } else {
        break;
      }
    }
    auto final = static_cast<uint8_t>(in[i]);
    // A broken sequence ends before a byte that cannot close it; that byte is shown as usual.
    if (final < 0x40 || final > 0x7E) return i;
    if ((digits || count > 0) && count < kMaxParams) params[count++] = value;
    if (!ignored) csi(final, params, count);
    return i + 1;
  }

  static int arg(const int* params, int count, int k, int otherwise) {
    return k < count && params[k] != 0 ? params[k] : otherwise;
  }

  void csi(uint8_t final, const int* p, int count) {
    const int col = s_.column(), row = s_.row();
    switch (final) {
      case 'm':
        if (count == 0) sgr(0);
        for (int k = 0; k < count; ++k) sgr(p[k]);
        s_.setAttr(attr());
        break;
      case 'H':
      case 'f':
        s_.gotoXY(arg(p, count, 1, 1), arg(p, count, 0, 1));
        break;
      case 'A':
        s_.gotoXY(col, row - arg(p, count, 0, 1));
        break;
      case 'B':
        s_.gotoXY(col, row + arg(p, count, 0, 1));
        break;
      case 'C':
        s_.gotoXY(col + arg(p, count, 0, 1), row);
        break;
      case 'D':
        s_.gotoXY(col - arg(p, count, 0, 1), row);
        break;
      case 'J': {
        int mode = count > 0 ? p[0] : 0;
        if (mode == 0) {
          fill(col, row, kCols, row, blank());
          fill(1, row + 1, kCols, kRows, blank());
        } else if (mode == 1) {
          fill(1, 1, kCols, row - 1, blank());
          fill(1, row, col, row, blank());
        } else if (mode == 2) {
          s_.clear();  // and home, as the PC's ANSI driver does
        }
        break;
      }
      case 'K': {
        int mode = count > 0 ? p[0] : 0;
        if (mode == 0) fill(col, row, kCols, row, blank());
        if (mode == 1) fill(1, row, col, row, blank());
        if (mode == 2) fill(1, row, kCols, row, blank());
        break;
      }
      case 's':
        savedCol_ = col;
        savedRow_ = row;
        break;
      case 'u':
        s_.gotoXY(savedCol_, savedRow_);
        break;
      default:
        break;  // swallowed
    }
  }

  void sgr(int code) {
    if (code == 0) {
      fg_ = kAnsiDefaultAttr & 0x07;
      bg_ = 0;
      bold_ = blink_ = reverse_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 2 || code == 22) {
      bold_ = false;
    } else if (code == 5 || code == 6) {
      blink_ = true;
    } else if (code == 25) {
      blink_ = false;
    } else if (code == 7) {
      reverse_ = true;
    } else if (code == 27) {
      reverse_ = false;
    } else if (code >= 30 && code <= 37) {
      fg_ = kAnsiToPc[code - 30];
    } else if (code == 39) {
      fg_ = kAnsiDefaultAttr & 0x07;
    } else if (code >= 40 && code <= 47) {
      bg_ = kAnsiToPc[code - 40];
    } else if (code == 49) {
      bg_ = 0;
    } else if (code >= 90 && code <= 97) {
      fg_ = kAnsiToPc[code - 90];
      bold_ = true;
    } else if (code >= 100 && code <= 107) {
      // a bright background is the blink bit on a PC set to show it as intensity
      bg_ = kAnsiToPc[code - 100];
      blink_ = true;
    }
  }

  uint8_t attr() const {
    int fg = reverse_ ? bg_ : fg_, bg = reverse_ ? fg_ : bg_;
    return static_cast<uint8_t>((blink_ ? 0x80 : 0) | bg << 4 | (bold_ ? 0x08 : 0) | fg);
  }

  // --- AVATAR ---

  // i is just after ^V; returns where the input goes on (the end when arguments are missing).
  size_t avatarCommand(std::string_view in, size_t i) {
    const size_t n = in.size();
    if (i >= n) return n;
    auto cmd = static_cast<uint8_t>(in[i++]);
    auto need = [&](size_t k) { return n - i >= k; };
    auto at = [&](size_t k) { return static_cast<uint8_t>(in[i + k]); };
    if (cmd != 0x09) insert_ = false;  // insert mode lasts until the next command
    const int col = s_.column(), row = s_.row();
    switch (cmd) {
      case 0x01:  // ^V^A attr; blinking only through ^V^B
        if (!need(1)) return n;
        s_.setAttr(at(0) & 0x7F);
        return i + 1;
      case 0x02:
        s_.setAttr(s_.attr() | 0x80);
        return i;
      case 0x03:
        s_.gotoXY(col, row - 1);
        return i;
      case 0x04:
        s_.gotoXY(col, row + 1);
        return i;
      case 0x05:
        s_.gotoXY(col - 1, row);
        return i;
      case 0x06:
        s_.gotoXY(col + 1, row);
        return i;
      case 0x07:
        s_.clearEol();
        return i;
      case 0x08:  // ^V^H row column
        if (!need(2)) return n;
        s_.gotoXY(at(1), at(0));
        return i + 2;
      case 0x09:
        insert_ = true;
        return i;
      case 0x0A:  // ^V^J lines upper left lower right: scroll the area up
      case 0x0B:  // ^V^K the same, down
        if (!need(5)) return n;
        scrollArea(cmd == 0x0A, at(0), at(1), at(2), at(3), at(4));
        return i + 5;
      case 0x0C:  // ^V^L attr lines columns: clear an area from the cursor
        if (!need(3)) return n;
        s_.setAttr(at(0));
        fill(col, row, col + at(2) - 1, row + at(1) - 1, blank());
        return i + 3;
      case 0x0D:  // ^V^M attr char lines columns: fill an area from the cursor
        if (!need(4)) return n;
        s_.setAttr(at(0));
        fill(col, row, col + at(3) - 1, row + at(2) - 1, Cell{at(1), at(0)});
        return i + 4;
      case 0x0E:  // ^V^N delete the character under the cursor
        for (int c = col; c < kCols; ++c) s_.set(c, row, s_.at(c + 1, row));
        s_.set(kCols, row, blank());
        return i;
      case 0x19: {  // ^V^Y length pattern count
        if (!need(1)) return n;
        size_t length = at(0);
        if (!need(1 + length + 1)) return n;
        std::string_view pattern = in.substr(i + 1, length);
        int count = at(1 + length);
        for (int k = 0; k < count && !stopped_; ++k)
          for (char c : pattern) {
            if (stopped_) break;
            plain(static_cast<uint8_t>(c));
          }
        return i + 1 + length + 1;
      }
      default:
        return i;  // unknown: the command byte alone
    }
  }

  void scrollArea(bool up, int lines, int upper, int left, int lower, int right) {
    work(static_cast<long>(kCols) * kRows);
    upper = std::clamp(upper, 1, kRows);
    lower = std::clamp(lower, 1, kRows);
    left = std::clamp(left, 1, kCols);
    right = std::clamp(right, 1, kCols);
    if (upper > lower || left > right) return;
    int height = lower - upper + 1;
    if (lines == 0 || lines >= height) {
      fill(left, upper, right, lower, blank());
      return;
    }
    for (int k = 0; k < height - lines; ++k) {
      int to = up ? upper + k : lower - k;
      int from = up ? to + lines : to - lines;
      for (int c = left; c <= right; ++c) s_.set(c, to, s_.at(c, from));
    }
    if (up)
      fill(left, lower - lines + 1, right, lower, blank());
    else
      fill(left, upper, right, upper + lines - 1, blank());
  }

  ScreenModel& s_;
  const std::function<bool()>& stop_;
  bool stopped_ = false;
  bool overWork_ = false;
  long work_ = 0;
  long lastLook_ = 0;
  bool insert_ = false;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;
  int savedCol_ = 1, savedRow_ = 1;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  return ReadRegularFile(path, TextScreens::kMaxFileSize, bytes) == ReadResult::ok;
}

}  // namespace

std::string_view StripSauce(std::string_view file) {
  if (file.size() < kSauceSize) return file;
  size_t end = file.size() - kSauceSize;
  if (file.substr(end, 7) != "SAUCE00") return file;
  size_t comments = static_cast<uint8_t>(file[end + kSauceComments]);
  size_t block = kCommentId + comments * kCommentLine;
  if (comments > 0 && end >= block && file.substr(end - block, kCommentId) == "COMNT") end -= block;
  if (end > 0 && static_cast<uint8_t>(file[end - 1]) == kEof) --end;
  return file.substr(0, end);
}

bool ShowAnsi(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop) {
  Interpreter interpreter(screen, stop);
  interpreter.run(bytes, false);
  return !interpreter.overWork();
}

bool ShowAvatar(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop) {
  Interpreter interpreter(screen, stop);
  interpreter.run(bytes, true);
  return !interpreter.overWork();
}

TextScreens::TextScreens(Node& node, std::string textDir) : node_(node), textDir_(std::move(textDir)) {
  if (!textDir_.empty() && textDir_.back() != '/') textDir_ += '/';
}

bool TextScreens::acceptable(const std::string& baseName) {
  const char* why = nullptr;
  if (baseName.empty())
    why = "an empty name";
  else if (baseName.size() > kMaxBaseName)
    why = "a name too long";
  else if (baseName.find_first_of("/\\") != std::string::npos || baseName.find("..") != std::string::npos)
    why = "a path in the name";
  if (!why) return true;
  // Cut, so a hostile setting cannot fill the log either.
  node_.log(1, std::string("text screen refused, ") + why + ": " + baseName.substr(0, kMaxBaseName + 16));
  return false;
}

std::vector<std::string> TextScreens::candidates(const std::string& baseName, uint32_t userAttributes) const {
  std::vector<const char*> extensions;
  if (userAttributes & USER_ATTR_AVATAR_MODE)
    extensions = {"AVT", "ANS", "ASC"};
  else if (userAttributes & USER_ATTR_ANSI)
    extensions = {"ANS", "ASC"};
  else
    extensions = {"ASC"};
  std::vector<std::string> paths;
  for (const char* ext : extensions) {
    for (const std::string& name : {baseName + "." + ext, baseName + "." + Lower(ext), Upper(baseName) + "." + ext}) {
      std::string path = textDir_ + name;
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
  }
  return paths;
}

int TextScreens::showTextFile(const char* baseName, const char* hotKeys) {
  std::string name = baseName ? baseName : "";
  if (!acceptable(name)) return HOST_TEXT_MISSING;

  std::string path, bytes;
  for (const std::string& candidate : candidates(name, node_.vars().user.attributes)) {
    if (IsRegularFile(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) return HOST_TEXT_MISSING;
  if (!ReadWhole(path, bytes)) {
    node_.log(1, "text screen " + path + " cannot be read or is too big to be a screen");
    return HOST_TEXT_MISSING;
  }

  std::string keys = Upper(hotKeys ? hotKeys : "");
  std::function<bool()> stop;
  if (!keys.empty()) {
    stop = [this, &keys] {
      int key = node_.keyPressed();
      return key > 0 && key < 0x100 && keys.find(static_cast<char>(std::toupper(key))) != std::string::npos;
    };
  }

  ScreenModel& screen = node_.screen();
  uint8_t attr = screen.attr();
  std::string_view content = StripSauce(bytes);
  bool avatar = path.size() >= 4 && Upper(path.substr(path.size() - 4)) == ".AVT";
  const bool whole = avatar ? ShowAvatar(screen, content, stop) : ShowAnsi(screen, content, stop);
  if (!whole) node_.log(1, "text screen " + path + " asks for too much work to be a screen: shown in part");
  screen.setAttr(attr);
  if (node_.flush) node_.flush(false);
  return 0;
}

}  // namespace bbshost
