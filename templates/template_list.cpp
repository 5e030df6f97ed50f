/*
 * Lets the operator find a template by picking it from a lettered list, by a fuzzy search on its
 * name or by typing its number. The search and the number prompt give an index from 0, or -1 for
 * no result. Listing and searching load each template into store.work through select, so work ends
 * up on whichever was visited last, and a caller that stays where it was must select its own
 * template again. The search state outlives the call, which is what lets a later search go on.
 */
#include "templates/template_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/record_pager.h"
#include "common/settings.h"
#include "host/host.h"

TemplateSearchState gTemplateSearch;

namespace {

constexpr int kPageSize = 16;
constexpr int kLastTemplate = kTemplateCount - 1;
constexpr int kNameWidth = 17;  // the text after the deleted mark

// A frame row of the window: its ends and the runs of horizontal line between its joints.
void frameRow(int row, char left, char joint, char right) {
  // The four runs, three joints and two ends make 53 columns, 14 to 66. With the colour byte and
  // the terminator that is 55 of the 64 bytes in text.
  static const int kRuns[] = {5, 19, 5, 19};
  char text[64];
  size_t n = 0;
  text[n++] = '\x05';
  text[n++] = left;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[n++] = joint;
    for (int k = 0; k < kRuns[i]; ++k) text[n++] = '\xC4';
  }
  text[n++] = right;
  text[n] = '\0';
  HostGotoXY(14, row);
  HostPrintf("%s", text);
}

void drawWindow() {
  frameRow(5, '\xDA', '\xC4', '\xBF');
  HostGotoXY(14, 6);
  HostPrintf("\x05\xB3\x06 Kalderus Remote User Editor \x07\xC4\xC4\x06 Validate templates \x05\xB3");
  frameRow(7, '\xC3', '\xC2', '\xB4');
  for (int row = 8; row <= 15; ++row) {
    HostGotoXY(14, row);
    // The empty strings are padded to 19 blanks. The blank between the angle brackets is where
    // drawEntries puts the letter.
    HostPrintf("\x05\xB3 \x07<\x02 \x07>\x05 \xB3%19s\xB3 \x07<\x02 \x07>\x05 \xB3%19s\xB3", "", "");
  }
  frameRow(16, '\xC0', '\xC1', '\xD9');
}

void drawMenu() {
  static const char* const kLines[] = {
      " [9] ... Go back 16 templates                [3] ... Skip 16 templates",
      " [7] ... Go to the first template            [1] ... Go to the last template",
      " [R] ... Redraw the complete screen          [Q] ... Go back to template editor",
      " [ABC]<DEFGHIJKLMNOP> ...... Select template and go back to the template editor",
  };
  ClearRows(21, 24);
  for (int i = 0; i < 4; ++i) PrintMenuLine(21 + i, kLines[i], ".");
}

// Draws the sixteen entries from top; the index of the last template on the page.
int drawEntries(TemplateStore& store, int top, TemplateListMode mode, bool fill) {
  const bool editor = mode == TemplateListMode::editor;
  int last = top;
  for (int n = 0; n < kPageSize; ++n) {
    const int k = top + n;
    // Entries run left to right, then down: n = 5 is letter F in the right column of row 10.
    const int letterColumn = n % 2 == 0 ? 17 : 43;
    const int textColumn = n % 2 == 0 ? 22 : 48;
    const int row = 8 + n / 2;
    // A short last page blanks its unused places, or entries of the page before would remain. With
    // top at 63 only A is left.
    if (k > kLastTemplate) {
      HostGotoXY(letterColumn, row);
      HostPrintf(" ");
      HostGotoXY(textColumn, row);
      HostPrintf("%*s", kNameWidth, "");
      continue;
    }
    select(store, k);
    last = k;
    const ValidateTemplate& t = store.work;
    HostGotoXY(letterColumn, row);
    // In validation mode a template that cannot be chosen gets no letter, though its name still
    // shows if it is in use.
    if (editor || isChoosable(t))
      HostPrintf("\x02%c", 'A' + n);
    else
      HostPrintf(" ");
    HostGotoXY(textColumn, row);
    if (editor || t.inUse != 0) {
      HostPrintf("\x11%s", (t.attributes & kTemplateDeleted) ? "\xFE" : " ");
      char name[sizeof t.name];
      TemplateNameText(t, name);
      HostSetColor(6);
      HostPutString(name);
      // Overwrites the rest of a longer name from the page before; it can be left out only over a
      // freshly drawn window.
      if (fill) HostPrintf("%*s", kNameWidth - static_cast<int>(std::strlen(name)), "");
    } else {
      HostPrintf("%*s", kNameWidth, "");
    }
  }
  HostGotoXY(30, 5);
  HostPrintf("\x07 Record \x02%4d\x07 - \x02%4d\x07 ", top + 1, last + 1);
  return last;
}

// The 64 templates over the screen the store names as behind them; in validation mode only
// the choosable ones can be picked.
class TemplateList : public LetterList {
 public:
  TemplateList(TemplateStore& store, TemplateListMode mode) : store_(store), mode_(mode) {}

  void drawFrame(bool again) override {
    // Must come before the window, which it would otherwise paint over.
    if (again) repaintBackground(store_);
    drawWindow();
    drawMenu();
  }
  // The leading colons reach the function above; the plain name would mean this method.
  int drawEntries(int top, bool fill) override { return ::drawEntries(store_, top, mode_, fill); }
  bool pick(int k) override {
    select(store_, k);
    return mode_ == TemplateListMode::editor || isChoosable(store_.work);
  }

 private:
  TemplateStore& store_;
  TemplateListMode mode_;
};

}  // namespace

int showTemplateList(TemplateStore& store, TemplateListMode mode) {
  if (mode == TemplateListMode::validation) store.currentIndex = 0;
  // The page starts at the current template, not at a multiple of 16: from template 2, A is
  // template 2 and B is template 3.
  const int top = store.currentIndex >= 0 && store.currentIndex <= kLastTemplate ? store.currentIndex : 0;
  TemplateList list(store, mode);
  return RunLetterList(list, top, kTemplateCount);
}

int findTemplate(TemplateStore& store, bool newSearch) {
  TemplateSearchState& s = gTemplateSearch;
  if (newSearch) {
    ClearRows(21, 24);
    PrintCentred(23, "\x07(FuzzySearchRate = \x02%d\x07)", int{gSettings.FuzzySearchRate});
    HostGotoXY(26, 22);
    HostPrintf("\x07Search for :");
    HostInputField(s.templateSearchText, sizeof s.templateSearchText - 1, HOST_INPUT_TEXT);
    s.templateSearchText[sizeof s.templateSearchText - 1] = '\0';
    // The loop below starts one after this, so a new search begins at the first template.
    s.lastFoundTemplate = -1;
  } else {
    if (s.lastFoundTemplate == -1) return -1;
    // Goes on from the template now shown, not from the last hit, so paging in between moves the
    // starting point.
    s.lastFoundTemplate = store.currentIndex;
  }
  // The menu rows are already cleared when a new search ends here, so the caller has to draw its
  // menu again.
  if (s.templateSearchText[0] == '\0') return -1;

  ClearRows(21, 24);
  PrintCentred(21, "\x07Search for: \x02%s\x07 (FuzzySearchRate = \x02%d\x07)", s.templateSearchText,
               int{gSettings.FuzzySearchRate});
  // The octal \002 is needed because A is a hex digit and would become part of a \x escape. The
  // same holds for \007 before "Enter" in askTemplateNumber.
  PrintCentred(23, "\x06Please wait while searching or press \x07[\002A\x07]\x06 to abort");
  PrintCentred(22, "\x07Searching in record    ");
  for (int k = s.lastFoundTemplate + 1; k <= kLastTemplate; ++k) {
    // Column 49 is where the blanks at the end of the centred line begin. The numbers only grow,
    // so nothing needs erasing.
    HostGotoXY(49, 22);
    HostPrintf("\x02%d", k + 1);
    select(store, k);
    s.lastFoundTemplate = k;
    char name[sizeof store.work.name];
    TemplateNameText(store.work, name);
    // The match is tested before the key, so a hit wins over an abort on the same template.
    if (HostFuzzyMatch(name, s.templateSearchText, gSettings.FuzzySearchRate) > 0) return k;
    const int key = HostKeyPressed();
    if (key == 'A' || key == 'a') return -1;
  }
  return -1;
}

int askTemplateNumber() {
  ClearRows(21, 24);
  HostGotoXY(20, 22);
  // The wording is the user editor's own, as operators know it.
  HostPrintf("\007Enter the user's record number: ");
  char typed[5] = {};
  HostInputField(typed, 4, HOST_INPUT_DIGITS);
  typed[sizeof typed - 1] = '\0';
  if (typed[0] == '\0') return -1;
  const int n = std::atoi(typed);
  // "64" gives 63, while "0" and "65" give -1, the same as an empty entry.
  return n >= 1 && n <= kTemplateCount ? n - 1 : -1;
}
