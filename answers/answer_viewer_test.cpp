/*
 * Runs the answers viewer on questionnaire files written for each test, feeds it typed keys and
 * compares the screen with literal text, colours and bell counts. A test fills a Questionnaire,
 * may spoil its index fields, writes the files and usually calls view(), which keeps a copy of the
 * screen at each wait for a key. The typed keys must also end the viewer: a run that still wants a
 * key counts as failed.
 */
#include "answers/answer_viewer.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "answers/answer_test_files.h"

namespace {

using Screen = std::vector<std::string>;  // rows 1 to 24, raw

// The division drops the odd blank, so it lands on the right: the list's help rows of 67
// characters get 13 / 2 = 6 blanks before them and 7 after, which a comparison with a full raw row
// has to append.
std::string Centred(const std::string& text) { return std::string((80 - text.size()) / 2, ' ') + text; }

const std::string kRule(78, '\xCD');

class AnswerViewerTest : public AnswerTest {
 protected:
  // Runs the viewer for the user of that name; the screen at each wait for a key is kept.
  // hold: the keys wait for the viewer; otherwise the search's polls may take them.
  bool view(const std::string& name, const std::string& typed, bool expectDrawn = true, bool hold = true) {
    const UserRecord user = makeUser(name);
    if (hold) mark();
    keys(typed);
    shots.clear();
    node.flush = [this](bool waiting) {
      if (waiting) shots.push_back(screen());
    };
    // Starts as the wrong answer, so a run that ends before runAnswerViewer returns cannot pass
    // the comparison below by chance.
    bool drawn = !expectDrawn;
    const bool ran = run([&] { drawn = runAnswerViewer(user); });
    node.flush = nullptr;
    EXPECT_TRUE(ran) << "the viewer waited for more keys than " << typed;
    EXPECT_EQ(drawn, expectDrawn);
    return ran;
  }

  Screen screen() const {
    Screen s;
    for (int r = 1; r <= 24; ++r) s.push_back(rowRaw(r));
    return s;
  }
  // Columns from..to (1-based) of a row of a screen.
  static std::string cells(const Screen& s, int r, int from, int to) {
    return s[static_cast<size_t>(r - 1)].substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  }
  // The text area's row from column 3, trailing blanks dropped.
  std::string text(int r) const {
    // row() comes without trailing blanks, so a blank row is shorter than the two margin columns
    // and substr(2) would throw on it.
    std::string t = row(r);
    return t.size() > 2 ? t.substr(2) : "";
  }

  // Entry i is the screen as it stood before key i of the typed keys was read, provided each key
  // was taken at a wait.
  std::vector<Screen> shots;
};

// The list of three answer records, what "D" does there, and how leaving it or picking from
// it shows the viewer again.
TEST_F(AnswerViewerTest, ThreeAnswerRecordsLatestFirstAndTheirList) {
  Questionnaire q;
  q.answer("Ann Other", "09-Sep-25", "09:09", {"Other"});
  q.answer("John Doe", "01-Jan-26", "10:01", {"First A"});
  q.answer("John Doe", "02-Feb-26", "11:02", {"First B"});
  q.answer("John Doe", "03-Mar-26", "12:03", {"First C", "Second C"});
  writeQuestionnaire(q);
  const int bellsBefore = node.bells();
  // The seven waits are the viewer, the list, the list after "D", the viewer after "Q", the list
  // again, the list after "R" and the viewer after "A"; the last "Q" ends the run without another
  // wait. The lower-case name must still find John Doe.
  ASSERT_TRUE(view("john doe", "LDQLRAQ"));
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_EQ(node.bells(), bellsBefore);

  const Screen& viewer = shots[0];
  EXPECT_EQ(cells(viewer, 1, 2, 3), "\xC9\xCD");
  EXPECT_EQ(cells(viewer, 3, 78, 79), "\xCD\xBC");
  // The name shown is the index's, hence the capitals. It fills columns 10 to 17, which leaves 31
  // blanks before DATE: at column 49.
  EXPECT_EQ(cells(viewer, 2, 2, 79),
            "\xBA FROM: John Doe" + std::string(31, ' ') + "DATE: 03-Mar-26   TIME: 12:03 \xBA");
  EXPECT_EQ(cells(viewer, 4, 1, 12), "  First C   ");
  EXPECT_EQ(cells(viewer, 5, 1, 12), "  Second C  ");
  EXPECT_EQ(cells(viewer, 6, 1, 80), std::string(80, ' '));
  EXPECT_EQ(cells(viewer, 20, 2, 79), kRule);
  EXPECT_EQ(cells(viewer, 21, 18, 80), "[7] First line   [8] Prev line  [9] Prev page" + std::string(18, ' '));
  EXPECT_EQ(cells(viewer, 22, 18, 62), "[1] Last line    [2] Next line  [3] Next page");
  EXPECT_EQ(cells(viewer, 23, 18, 57), "[L] Answer list  [R] Redraw scr [Q] Quit");

  const Screen& list = shots[1];
  EXPECT_EQ(cells(list, 6, 15, 65), "\xDA" + std::string(49, '\xC4') + "\xBF");
  EXPECT_EQ(cells(list, 7, 15, 65), "\xB3  Kalderus Remote User Editor \xC4\xC4 Answer records  \xB3");
  EXPECT_EQ(cells(list, 8, 15, 65), "\xC3\xC4\xC4\xC4\xC4\xC4\xC2" + std::string(10, '\xC4') + "\xC2" +
                                        std::string(7, '\xC4') + "\xC2\xC4\xC4\xC4\xC4\xC4\xC2" +
                                        std::string(10, '\xC4') + "\xC2" + std::string(7, '\xC4') + "\xB4");
  EXPECT_EQ(cells(list, 9, 15, 65), "\xB3 <A> \xB3 01-Jan-26\xB3 10:01 \xB3 <B> \xB3 02-Feb-26\xB3 11:02 \xB3");
  // Entries run left to right, then down: "C" is j = 2, so its row is 9 + 2 / 2 = 10, in the left
  // half. The place beside it keeps the brackets of the empty grid.
  EXPECT_EQ(cells(list, 10, 15, 65), "\xB3 <C> \xB3 03-Mar-26\xB3 12:03 \xB3 < > \xB3          \xB3       \xB3");
  for (int r = 11; r <= 16; ++r)
    EXPECT_EQ(cells(list, r, 15, 65), "\xB3 < > \xB3          \xB3       \xB3 < > \xB3          \xB3       \xB3") << r;
  EXPECT_EQ(cells(list, 17, 15, 65), "\xC0\xC4\xC4\xC4\xC4\xC4\xC1" + std::string(10, '\xC4') + "\xC1" +
                                         std::string(7, '\xC4') + "\xC1\xC4\xC4\xC4\xC4\xC4\xC1" +
                                         std::string(10, '\xC4') + "\xC1" + std::string(7, '\xC4') + "\xD9");
  EXPECT_EQ(cells(list, 4, 1, 12), "  First C   ");  // the text around the window stays
  EXPECT_EQ(list[20], std::string(80, ' '));
  EXPECT_EQ(list[21],
            Centred("[R] ... Redraw the complete screen   [Q] ... Go back to user editor") + std::string(7, ' '));
  EXPECT_EQ(list[22],
            Centred("[ABC]<DEFGHIJKLMNOP> ...... Select answer and show it on the screen") + std::string(7, ' '));

  // The list's key set admits "A" to "P", so "D" does arrive, as j = 3. The count of 3 turns it
  // down and the loop waits again with nothing pending to draw.
  EXPECT_EQ(shots[2], list) << "\"D\" is past the three records and does nothing";

  const Screen& back = shots[3];
  // Leaving by "Q" returns -1 and the pager keeps its record, so the text is repainted from the
  // lines already loaded.
  EXPECT_EQ(cells(back, 2, 49, 77), "DATE: 03-Mar-26   TIME: 12:03");
  EXPECT_EQ(cells(back, 4, 1, 12), "  First C   ");
  EXPECT_EQ(back[8], std::string(80, ' ')) << "the window is gone";
  EXPECT_EQ(back[20], viewer[20]) << "the key help is back";

  // "R" inside the list rebuilds frame, window and list help, but date, time and text are drawn by
  // the pager alone. The first 53 cells, columns 2 to 54, match the first screen; after them stand
  // the frame's placeholders.
  const Screen& redrawn = shots[5];
  EXPECT_EQ(cells(redrawn, 2, 2, 79), cells(viewer, 2, 2, 79).substr(0, 53) + "  -   -     TIME:   :   \xBA");
  EXPECT_EQ(redrawn[3], std::string(80, ' ')) << "\"R\" in the list clears the text";
  EXPECT_EQ(redrawn[8], list[8]);
  EXPECT_EQ(redrawn[19], list[19]);

  const Screen& picked = shots[6];
  EXPECT_EQ(cells(picked, 2, 49, 77), "DATE: 01-Jan-26   TIME: 10:01");
  EXPECT_EQ(cells(picked, 4, 1, 12), "  First A   ");
  EXPECT_EQ(picked[4], std::string(80, ' '));
  EXPECT_EQ(picked[20], viewer[20]);
}

TEST_F(AnswerViewerTest, ColoursOfTheScreenAndTheList) {
  Questionnaire q;
  q.answer("John Doe", "01-Jan-26", "10:01", {"First A"});
  writeQuestionnaire(q);
  struct Cell {
    int column, row, colour;
    const char* what;
  };
  // Columns follow from the drawn text: DATE: starts at 49 and takes 6 cells with its blank, the
  // date's placeholder takes 12 more, so TIME: stands at 67.
  const Cell viewer[] = {
      {2, 1, 5, "frame"}, {4, 2, 2, "FROM:"},     {10, 2, 7, "the name"}, {49, 2, 2, "DATE:"},
      {55, 2, 7, "date"}, {67, 2, 2, "TIME:"},    {73, 2, 7, "time"},     {3, 4, 7, "text"},
      {2, 20, 5, "rule"}, {18, 21, 7, "bracket"}, {19, 21, 2, "key"},     {22, 21, 6, "word"},
  };
  const Cell list[] = {
      {15, 6, 5, "frame"},
      {18, 7, 6, "title"},
      {17, 9, 7, "<"},
      {18, 9, 2, "letter"},
      {23, 9, 6, "date"},
      {34, 9, 6, "time"},
      {7, 22, 7, "[R]'s bracket"},
      {8, 22, 2, "R"},
      {11, 22, 7, "..."},
      {15, 22, 6, "Redraw"},
      {7, 23, 7, "[ABC]'s bracket"},
      {8, 23, 2, "A"},
      {12, 23, 4, "<"},
      {13, 23, 2, "D"},
      {35, 23, 6, "Select"},
  };
  mark();
  keys("LQQ");
  std::vector<std::vector<int>> colours;
  node.flush = [&](bool waiting) {
    if (!waiting) return;
    std::vector<int> seen;
    // The first wait picks the viewer's cells and later ones the list's. The third wait, back in
    // the viewer, reads list cells too, but only the first two results are compared.
    for (const Cell& c : colours.empty() ? std::vector<Cell>(std::begin(viewer), std::end(viewer))
                                         : std::vector<Cell>(std::begin(list), std::end(list)))
      seen.push_back(colourAt(c.column, c.row));
    colours.push_back(seen);
  };
  const UserRecord user = makeUser("John Doe");
  ASSERT_TRUE(run([&] { runAnswerViewer(user); }));
  node.flush = nullptr;
  ASSERT_GE(colours.size(), 2u);
  for (size_t i = 0; i < std::size(viewer); ++i) EXPECT_EQ(colours[0][i], viewer[i].colour) << viewer[i].what;
  for (size_t i = 0; i < std::size(list); ++i) EXPECT_EQ(colours[1][i], list[i].colour) << list[i].what;
}

TEST_F(AnswerViewerTest, PagingRulesAndBoundarySignals) {
  struct Case {
    const char* name;
    int numbered;  // text lines after the "*** " line; -1: the record's text cannot be read
    const char* keys;
    const char* row4;
    const char* row5;
    const char* row19;
    int bells;
  } kCases[] = {
      {"first page of 20 lines", 19, "", "Line 1", "Line 2", "Line 16", 0},
      {"3 shows 17 to 19", 19, "3", "Line 17", "Line 18", "", 0},
      {"3 again shows 19 alone", 19, "33", "Line 19", "", "", 0},
      {"2 after that signals", 19, "332", "Line 19", "", "", 1},
      {"8 on the first page", 19, "8", "Line 1", "Line 2", "Line 16", 1},
      {"7 on the first page", 19, "7", "Line 1", "Line 2", "Line 16", 1},
      {"9 on the first page", 19, "9", "Line 1", "Line 2", "Line 16", 0},
      {"2 and 8", 19, "28", "Line 1", "Line 2", "Line 16", 0},
      {"2", 19, "2", "Line 2", "Line 3", "Line 17", 0},
      {"1 goes to the last line", 19, "1", "Line 19", "", "", 0},
      {"1 on the last line", 19, "11", "Line 19", "", "", 1},
      {"7 from the last line", 19, "17", "Line 1", "Line 2", "Line 16", 0},
      {"9 goes a page back", 19, "339", "Line 3", "Line 4", "Line 18", 0},
      {"17 lines: 3 shows line 16 alone", 16, "3", "Line 16", "", "", 0},
      {"17 lines: 3 twice", 16, "33", "Line 16", "", "", 0},
      {"only the *** line", 0, "", "", "", "", 0},
      {"only the *** line: 1 shows it", 0, "1", "*** John Doe 01-02-26 10:00", "", "", 0},
      {"only the *** line: 2", 0, "2", "", "", "", 1},
      {"no text: 2 8 7 1 signal", -1, "2871", "", "", "", 4},
      {"no text: 3 and 9 do not", -1, "39", "", "", "", 0},
      {"? and * change nothing here", 19, "?*", "Line 1", "Line 2", "Line 16", 0},
  };
  for (const auto& c : kCases) {
    Questionnaire q;
    q.answer("John Doe", "01-02-26", "10:00", NumberedLines(c.numbered < 0 ? 3 : c.numbered));
    // The offset lies far beyond the few lines written, so the text cannot be read, while date and
    // time still come from the index.
    if (c.numbered < 0) q.index[0].answerOffsets[0] = 1000000;
    writeQuestionnaire(q);
    const int bellsBefore = node.bells();
    ASSERT_TRUE(view("John Doe", std::string(c.keys) + "Q")) << c.name;
    EXPECT_EQ(text(4), c.row4) << c.name;
    EXPECT_EQ(text(5), c.row5) << c.name;
    EXPECT_EQ(text(19), c.row19) << c.name;
    EXPECT_EQ(node.bells() - bellsBefore, c.bells) << c.name;
    // A date of 8 characters is padded to its field's 9, which gives four blanks before TIME:
    // instead of the three after "01-Jan-26".
    EXPECT_EQ(cells(screen(), 2, 49, 77), "DATE: 01-02-26    TIME: 10:00") << c.name;
  }
}

TEST_F(AnswerViewerTest, StarInvertsShowCommandLineForTheEditor) {
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  writeQuestionnaire(q);
  // The setting outlives a run: the first view turns it to 0 and the second back to 1. The second
  // leaves by escape, the other key that quits.
  ASSERT_TRUE(view("John Doe", "*Q"));
  EXPECT_EQ(gSettings.ShowCommandLine, 0);
  ASSERT_TRUE(view("John Doe", "*\x1B"));
  EXPECT_EQ(gSettings.ShowCommandLine, 1);
}

TEST_F(AnswerViewerTest, LongLineInTwoRows) {
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {std::string(100, 'x'), "next"});
  writeQuestionnaire(q);
  ASSERT_TRUE(view("John Doe", "Q"));
  // Loading breaks the 100 characters into stored lines of 73 and 27, each with a row of its own,
  // so paging counts these pieces and not the file's lines.
  EXPECT_EQ(row(4), "  " + std::string(73, 'x'));
  EXPECT_EQ(row(5), "  " + std::string(27, 'x'));
  EXPECT_EQ(row(6), "  next");
}

TEST_F(AnswerViewerTest, AnswerCountOfZeroShowsAnEmptyRecord) {
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  // The entry's date and text stay in the files; only the count denies them, so the viewer has to
  // open with no record instead of reading entry count - 1.
  q.index[0].answerCount = 0;
  writeQuestionnaire(q);
  ASSERT_TRUE(view("John Doe", "LAPQQ"));
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(cells(shots[0], 2, 49, 77), "DATE:   -   -     TIME:   :  ");
  for (int r = 4; r <= 19; ++r) EXPECT_EQ(cells(shots[0], r, 1, 80), std::string(80, ' ')) << r;
  for (int r = 9; r <= 16; ++r)
    EXPECT_EQ(cells(shots[1], r, 15, 65), "\xB3 < > \xB3          \xB3       \xB3 < > \xB3          \xB3       \xB3")
        << r;
  EXPECT_EQ(shots[2], shots[1]);
  EXPECT_EQ(shots[3], shots[1]);
  // Coming back from the list asks for date and time again, but the pager skips them without a
  // record, so the placeholders remain and the full screens match.
  EXPECT_EQ(shots[4], shots[0]);
}

// 40 is no count of a sound index: the 16 entries of the arrays are all there is.
TEST_F(AnswerViewerTest, AnswerCountOf40UsesTheSixteenEntries) {
  Questionnaire q;
  for (int i = 0; i < 16; ++i) {
    char date[10];
    std::snprintf(date, sizeof date, "%02d-01-26", i + 1);
    q.answer("John Doe", date, "10:00", {"Answer " + std::string(1, static_cast<char>('A' + i))});
  }
  // Changed after the 16 answers are added, so the arrays are full and only the count points past
  // them. The viewer must open at entry 15, not 39.
  q.index[0].answerCount = 40;
  writeQuestionnaire(q);
  ASSERT_TRUE(view("John Doe", "LPLAQ"));
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(cells(shots[0], 2, 55, 62), "16-01-26");
  EXPECT_EQ(cells(shots[0], 4, 3, 10), "Answer P");
  EXPECT_EQ(cells(shots[1], 16, 15, 65), "\xB3 <O> \xB3 15-01-26 \xB3 10:00 \xB3 <P> \xB3 16-01-26 \xB3 10:00 \xB3");
  EXPECT_EQ(cells(shots[2], 4, 3, 10), "Answer P");
  EXPECT_EQ(cells(shots[4], 4, 3, 10), "Answer A");
}

// Index texts that fill their fields without a terminator show their documented widths.
TEST_F(AnswerViewerTest, TextsWithoutTerminatorsStayInTheirColumns) {
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  q.answer("John Doe", "01-02-26", "10:00", {"b"});
  writeQuestionnaire(q);
  AnswerIndexRecord& r = q.index[0];
  // With each date filled to its last byte no NUL parts one entry from the next, and printing one
  // as a plain string would run on through the array.
  std::memset(r.answerDates, 'D', sizeof r.answerDates);
  std::memset(r.answerTimes, 'T', sizeof r.answerTimes);
  std::string index = q.indexBytes();
  writeFiles(q.answers, index);
  ASSERT_TRUE(view("John Doe", "LQQ"));
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(cells(shots[0], 2, 49, 79), "DATE: DDDDDDDDD   TIME: TTTTT \xBA");
  EXPECT_EQ(cells(shots[1], 9, 15, 65), "\xB3 <A> \xB3 DDDDDDDDD\xB3 TTTTT \xB3 <B> \xB3 DDDDDDDDD\xB3 TTTTT \xB3");

  // A name of 36 bytes: the index's field is shown with its 35 characters.
  std::memset(r.userName, 'N', sizeof r.userName);
  writeFiles(q.answers, q.indexBytes());
  // The name field is filled directly, so that it has no terminator either and still matches the
  // index's name.
  UserRecord user = makeUser("");
  std::memset(user.name, 'N', sizeof user.name);
  mark();
  keys("Q");
  ASSERT_TRUE(run([&] { EXPECT_TRUE(runAnswerViewer(user)); }));
  EXPECT_EQ(rowRaw(2).substr(3, 45), "FROM: " + std::string(35, 'N') + "    ");
}

// Bytes that are no text cannot leave the text area, clear the screen or ring.
TEST_F(AnswerViewerTest, TextThatIsNoTextStaysInTheTextArea) {
  std::string crOnly = "*** John Doe 01-02-26 10:00\r";
  for (int i = 0; i < 1000; ++i) crOnly += "Answer line " + std::to_string(i) + "\r";
  struct Case {
    const char* name;
    std::string record;
  } kCases[] = {
      {"carriage returns only", crOnly},
      {"NUL bytes", "*** John Doe 01-02-26 10:00\n" + std::string("ab\0cd\n", 6) + std::string(300, '\0') + "\nend\n"},
      {"control bytes", "*** John Doe 01-02-26 10:00\n\x07\n\x0C\n\x01\x05\x13 coloured\n\x1B[2J\n\x0C"},
      {"a lone bell at the end", "*** John Doe 01-02-26 10:00\nq\n\x07"},
  };
  for (const auto& c : kCases) {
    Questionnaire q;
    q.answer("John Doe", "01-02-26", "10:00", {});
    // Only the index comes from q; the case's bytes take the place of its answers file.
    writeFiles(c.record, q.indexBytes());
    const int bellsBefore = node.bells();
    ASSERT_TRUE(view("John Doe", "3Q")) << c.name;
    ASSERT_EQ(shots.size(), 2u) << c.name;
    for (const Screen& s : shots) {
      EXPECT_EQ(cells(s, 1, 2, 3), "\xC9\xCD") << c.name;
      EXPECT_EQ(cells(s, 2, 49, 77), "DATE: 01-02-26    TIME: 10:00") << c.name;
      EXPECT_EQ(cells(s, 20, 2, 79), kRule) << c.name;
      EXPECT_EQ(cells(s, 21, 18, 62), "[7] First line   [8] Prev line  [9] Prev page") << c.name;
      // Text starts at column 3 and breaks after 73 characters, so column 75 is the last it may
      // reach.
      for (int r = 4; r <= 19; ++r) EXPECT_EQ(cells(s, r, 76, 80), "     ") << c.name << " row " << r;
    }
    EXPECT_EQ(node.bells(), bellsBefore) << c.name;
  }
}

TEST_F(AnswerViewerTest, FailedLookupDrawsNoScreen) {
  struct Case {
    const char* name;
    Stamp stamp;
    const char* user;
    const char* keys;
    std::string row22;
    // False only for the abort key, which the search has to meet while it polls; the "\r" of the
    // other cases must last until the message waits for it.
    bool hold;
  } kCases[] = {
      {"stale index", kSameTick, "John Doe", "\r",
       Centred("The questionnaire index file isn't uptodate. Please re-index it!"), true},
      {"user not in the index", kIndexNewer, "Mary Major", "\r", Centred("No answer(s) found from Mary Major!"), true},
      {"abort key", kIndexNewer, "Mary Major", "a", std::string(28, ' ') + "Searching in record 1", false},
  };
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  for (const auto& c : kCases) {
    // With kSameTick the index is not newer than the answers and is refused, although John Doe is
    // in it.
    writeQuestionnaire(q, c.stamp);
    ASSERT_TRUE(view(c.user, c.keys, false, c.hold)) << c.name;
    EXPECT_TRUE(shots.size() <= 1u) << c.name;
    // The frame would put FROM: in row 2, so an empty row shows that the lookup ended before any
    // of it was drawn.
    EXPECT_EQ(row(2), "") << c.name;
    EXPECT_EQ(row(22), c.row22) << c.name;
  }
}

}  // namespace
