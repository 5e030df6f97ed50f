// Paging through numbered records (users, templates, lines) with the keypad keys, and the loop
// of every screen that does: draw what is spoiled, wait for a key, move or hand the key on.
#pragma once

// Where a paging key takes at, among the records first..last: 4 or 8 one back, 6 or 2 one on,
// 7 to the first, 1 to the last, 9 and 3 step back and on. A move that cannot be made (at an
// end, or "1" with no records: last below 0) rings the boundary signal; a step stops at the
// ends without one. false for any other key, at unchanged.
bool PageKey(int key, int& at, int first, int last, int step);

class RecordPager {
 public:
  virtual ~RecordPager() = default;
  // Brings at on screen with whatever the last key spoiled. It may move at: a record that
  // comes on screen anew may open at its start.
  virtual void draw(int& at) = 0;
  // The last record, asked after each key: a command may have changed the count.
  virtual int last() = 0;
  // A key of the screen's own (any but the paging keys). true ends the pager.
  virtual bool command(int key, int& at) = 0;
};

// Draws, then waits on row 24 for one of keys, until a command ends it. at starts where given.
void RunPager(RecordPager& pager, int at, const char* keys, int first, int step);

// A page of sixteen records, each shown with a letter A..P that picks it, as the user list and
// the template list are.
class LetterList {
 public:
  virtual ~LetterList() = default;
  // Everything but the entries; again when "R" asked to paint the whole screen anew.
  virtual void drawFrame(bool again) = 0;
  // The entries from first; fill: blank what a longer entry of another page may have left.
  // Returns the last record drawn, -1 for none.
  virtual int drawEntries(int first, bool fill) = 0;
  // Record k (drawn on this page) is chosen by its letter; false rings the boundary signal.
  virtual bool pick(int k) = 0;
};

// The records 0..count-1, first on top at the start. The record picked by its letter, or -1
// when "Q" or Esc left the list.
int RunLetterList(LetterList& list, int first, int count);
