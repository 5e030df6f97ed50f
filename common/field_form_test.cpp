#include "common/field_form.h"

#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/harness.h"

namespace {

// Three fields on row 5, one on row 7, one on row 9. "A" is a key after which the mark
// advances, "N" one that shows other fields.
constexpr FieldMark kMarks[] = {{10, 5}, {30, 5}, {50, 5}, {10, 7}, {10, 9}};
constexpr int kFields = sizeof kMarks / sizeof kMarks[0];
constexpr char kKeys[] = "*486271RQ\x1B?AN";

class TestForm : public FieldForm {
 public:
  TestForm() : FieldForm(0, 1) {}
  int fieldCount() const override { return kFields; }
  FieldMark mark(int c) const override { return kMarks[c]; }
  // Field 1 has a help screen, which the BBS does not hold.
  const char* helpScreen(int c) const override { return c == 1 ? "NOSUCH" : nullptr; }
  void spoil(FormPart part) override { spoilt.push_back(part); }
  void draw(uint16_t) override {}
  FormStep command(int key, int c) override {
    commands.push_back(c);
    return key == 'A' ? FormStep::advance : key == 'N' ? FormStep::newFields : FormStep::stay;
  }

  std::vector<FormPart> spoilt;
  std::vector<int> commands;  // the field under the mark at each command
};

class FieldFormTest : public ModuleTest {
 protected:
  FieldFormTest() { gSettings = Settings{}; }

  // Runs the form on typed, then "Q"; the field the mark is on while it waits for the "Q"
  // (-1: none), and whether any other place holds a mark then.
  int markAfter(TestForm& form, const std::string& typed, bool& stray) {
    keys(typed + "Q");
    int on = -1;
    stray = false;
    node.flush = [&](bool waiting) {
      if (!waiting) return;
      on = -1;
      stray = false;
      for (int c = 0; c < kFields; ++c) {
        if (charAt(kMarks[c].column, kMarks[c].row) != '\xFE') continue;
        if (on != -1) stray = true;
        on = c;
      }
    };
    EXPECT_TRUE(run([&] { RunFieldForm(form, kKeys); })) << typed << ": the form ended on its own";
    node.flush = nullptr;
    return on;
  }
};

TEST_F(FieldFormTest, CursorKeysMoveTheMarkFromFieldToField) {
  struct Case {
    const char* name;
    std::string keys;
    int on;
    int bells;
  } kCases[] = {
      {"the mark starts on the first field", "", 0, 0},
      {"2 to the next", "2", 1, 0},
      {"8 from the first round to the last", "8", 4, 0},
      {"2 from the last round to the first", "12", 0, 0},
      {"6 to the next one on the row, not its last", "6", 1, 0},
      {"6 again to the one after it", "66", 2, 0},
      {"6 at the row's end signals", "666", 2, 1},
      {"4 to the first on the row", "664", 0, 0},
      {"4 on a row of one signals", "14", 4, 1},
      {"6 on a row of one signals", "16", 4, 1},
      {"7 to the first", "17", 0, 0},
      {"7 on the first signals", "7", 0, 1},
      {"1 to the last, 1 again stays silently", "11", 4, 0},
      {"a command that advances", "2A", 2, 0},
      {"advancing from the last goes round", "1A", 0, 0},
      {"other fields: the mark goes to the first", "22N", 0, 0},
  };
  for (const auto& c : kCases) {
    TestForm form;
    const int bells = node.bells();
    bool stray = true;
    EXPECT_EQ(markAfter(form, c.keys, stray), c.on) << c.name;
    EXPECT_FALSE(stray) << c.name << ": the mark left behind where it was";
    EXPECT_EQ(node.bells() - bells, c.bells) << c.name;
  }
}

TEST_F(FieldFormTest, TheFormsOwnKeysAndThoseTheLoopTakes) {
  TestForm form;
  bool stray = false;
  const int bells = node.bells();
  // "?" on field 0 (no help screen) signals; on field 1 its screen is missing, which the menu
  // rows say until Enter; "*" switches the menu; "R" spoils everything; "A" and "N" reach the
  // form.
  markAfter(form, "?2?\r*R2AN", stray);
  EXPECT_EQ(node.bells() - bells, 1);
  EXPECT_EQ(form.spoilt, (std::vector<FormPart>{FormPart::menu, FormPart::menu, FormPart::all}));
  EXPECT_EQ(gSettings.ShowCommandLine, 0);
  EXPECT_EQ(form.commands, (std::vector<int>{2, 3}));
}

TEST_F(FieldFormTest, QuitTakesTheMarkOff) {
  for (const std::string quit : {"Q", "\x1B"}) {
    TestForm form;
    keys("2" + quit);
    ASSERT_TRUE(run([&] { RunFieldForm(form, kKeys); })) << "the form ended on its own";
    for (const FieldMark m : kMarks) EXPECT_NE(charAt(m.column, m.row), '\xFE') << m.column << "," << m.row;
    EXPECT_TRUE(form.commands.empty());
  }
}

}  // namespace
