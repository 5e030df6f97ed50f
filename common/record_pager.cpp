/*
 * Turns keys into moves of one index and drives whole screens from it. RunPager hands its own at
 * by reference to draw, PageKey and command in turn, so whichever changed it last decides what the
 * next draw shows. RunLetterList puts a LetterPager into that loop, where at is the record on top
 * of the page, and reads the pick out of the pager after the loop has ended.
 */
#include "common/record_pager.h"

#include "common/console.h"
#include "host/host.h"
#include "host/key_codes.h"

bool PageKey(int key, int& at, int first, int last, int step) {
  switch (key) {
    case '4':
    case '8':
      if (at > first)
        --at;
      else
        BoundarySignal();
      return true;
    case '6':
    case '2':
      if (at < last)
        ++at;
      else
        BoundarySignal();
      return true;
    case '7':
      if (at != first)
        at = first;
      else
        BoundarySignal();
      return true;
    case '1':
      if (last >= 0 && at != last)
        at = last;
      else
        BoundarySignal();
      return true;
    // With step 16 and first 0, 25 goes to 9, while 5 would go to -11 and is held at 0.
    case '9': at = at - step > first ? at - step : first; return true;
    case '3':
      // Without the check an empty list (last -1) would move at to -1.
      if (last >= 0) at = at + step < last ? at + step : last;
      return true;
    default: return false;
  }
}

void RunPager(RecordPager& pager, int at, const char* keys, int first, int step) {
  for (;;) {
    pager.draw(at);
    HostGotoXY(1, 24);
    const int key = HostWaitKeys(keys);
    // A paging key ends here even when it moved nothing, so command never sees one.
    if (PageKey(key, at, first, pager.last(), step)) continue;
    if (pager.command(key, at)) return;
  }
}

namespace {

constexpr int kPageSize = 16;
constexpr char kFirstLetter = 'A';
// The order of the keys is the order the lists were given them in; the letters end it.
constexpr char kListKeys[] = "9371R\x1BQ*ABCDEFGHIJKLMNOP";
// Four paging keys, R, Esc, Q and *, then the sixteen letters.
static_assert(sizeof kListKeys - 1 == 24);

class LetterPager : public RecordPager {
 public:
  LetterPager(LetterList& list, int count) : list_(list), count_(count) {}

  void draw(int& first) override {
    bool drawRows = false;
    bool fill = false;
    if (redraw_ != kNone) {
      list_.drawFrame(redraw_ == kAgain);
      drawRows = true;
      redraw_ = kNone;
    }
    // drawnFirst_ starts at -1, so the first draw fills too; "R" on an unchanged page repaints the
    // rows without fill.
    if (first != drawnFirst_) {
      drawRows = true;
      fill = true;
    }
    if (drawRows) {
      lastDrawn_ = list_.drawEntries(first, fill);
      drawnFirst_ = first;
    }
  }

  int last() override { return count_ - 1; }

  bool command(int key, int& first) override {
    switch (key) {
      case 'R': redraw_ = kAgain; return false;
      case 'Q':
      case HOST_KEY_ESCAPE: return true;
      case '*': BoundarySignal(); return false;
      default: break;
    }
    if (key >= kFirstLetter && key < kFirstLetter + kPageSize) {
      const int k = first + (key - kFirstLetter);
      // On a short page the later letters have no record: with first 16 and lastDrawn_ 19, "E"
      // means 20 and is refused before pick is asked.
      if (k <= lastDrawn_ && list_.pick(k)) {
        picked_ = k;
        return true;
      }
      BoundarySignal();
    }
    return false;
  }

  int picked() const { return picked_; }

 private:
  enum Redraw { kNone, kFirst, kAgain };
  LetterList& list_;
  int count_;
  Redraw redraw_ = kFirst;
  int drawnFirst_ = -1;
  int lastDrawn_ = -1;
  int picked_ = -1;
};

}  // namespace

int RunLetterList(LetterList& list, int first, int count) {
  LetterPager pager(list, count);
  RunPager(pager, first, kListKeys, 0, kPageSize);
  return pager.picked();
}
