/*
 * Runs the screen editor for the validate templates: a command mode that shows one template at a
 * time in a box, and a field mode for changing its values. The pager's draw step loads the wanted
 * template into store.work and paints it; field mode then changes that working copy alone, and the
 * save question afterwards either writes it to the table or reloads it from there. Key handlers in
 * both modes collect bits for the parts of the screen they spoiled, and one routine paints the
 * parts those bits name. A single field table gives positions, kinds and byte offsets to painting,
 * toggling and prompting alike.
 */
#include "templates/template_editor.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/field_form.h"
#include "common/fields.h"
#include "common/record_names.h"
#include "common/record_pager.h"
#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "templates/template_list.h"

namespace {
using K = FieldKind;
// The offset is what valueOf() and setValue() use to reach a member, so one table can describe
// members of different widths.
#define AT(member) static_cast<uint16_t>(offsetof(ValidateTemplate, member))
}  // namespace

// The order has to match the kTemplateField constants, which index this table. A label and its
// dots together end just before the value's column: "Level" is 5 characters, its dots 8, and 46 +
// 13 = 59. The value itself starts one cell further on, at column + 1, so a changed label needs
// its dots changed with it.
const TemplateField kTemplateFields[kTemplateFieldCount] = {
    {"Name", "....:", 16, 6, 25, 6, 16, K::text, AT(name), 0},
    {"Level", ".......:", 46, 6, 59, 6, 5, K::unsigned16, AT(level), 0},
    {"Expir. level", "...:", 16, 8, 32, 8, 5, K::unsigned16, AT(expirationLevel), 0},
    {"Subscribe", "...:", 46, 8, 59, 8, 2, K::unsigned8, AT(subscribe), 0},
    {"Log-level", "......:", 16, 9, 32, 9, 12, K::logLevel, AT(logLevel), 0},
    {"Netmail", ".....:", 46, 9, 59, 9, 5, K::unsigned16, AT(netmailCredit), 0},
    {"Flags ON", ".......:", 16, 11, 32, 11, 32, K::flags, AT(flagsOn), 0},
    {"Flags OFF", "......:", 16, 12, 32, 12, 32, K::flags, AT(flagsOff), 0},
    {"Hidden", "...:", 16, 14, 26, 14, 3, K::attribute, AT(attributes), kTemplateHidden},
    {"Attention", "...:", 32, 14, 45, 14, 3, K::attribute, AT(attributes), kTemplateAttention},
    {"NoKill", "...:", 51, 14, 61, 14, 3, K::attribute, AT(attributes), kTemplateNoKill},
    {"InTops", "...:", 16, 15, 26, 15, 3, K::inverted, AT(attributes), kTemplateNotInTops},
    {"IgnoreDL", "....:", 32, 15, 45, 15, 3, K::attribute, AT(attributes), kTemplateIgnoreDl},
};

#undef AT

namespace {

constexpr int kEsc = HOST_KEY_ESCAPE;
constexpr int kEnter = HOST_KEY_ENTER;
constexpr int kLastTemplate = kTemplateCount - 1;
constexpr int kLastField = kTemplateFieldCount - 1;

constexpr char kCommandKeys[] = "*48627193.ELGZSNRQP\x1B?";
// The ? has to stay between the escape code and E: E is a hex digit, and directly after \x1B it
// would be read as part of that number.
constexpr char kFieldKeys[] = "*486271.RQ\x1B?E\rYN ";
// The counts catch a key lost to a hex escape or dropped from a list by mistake.
static_assert(sizeof kCommandKeys - 1 == 21);
static_assert(sizeof kFieldKeys - 1 == 17);

constexpr uint16_t kBothMarks = kTemplateChangedMark | kTemplateDeletedMark;
// What a template that came on screen needs: its number, its marks and its values.
constexpr uint16_t kTemplateShown = kTemplateCounter | kBothMarks | kTemplateValues;
static_assert(kTemplateShown == 0x05C);

// One colour code and nine line characters, as many cells as " CHANGED " and " DELETED " take.
// Printing it over a mark gives the box its border back.
constexpr char kFrameRun[] = "\x05\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// A setting holding some other non-zero number counts as on and becomes 0.
void invert(int16_t& setting) { setting = setting ? 0 : 1; }

// The attribute bit a Yes/No field shows; 0 for the other fields.
uint32_t switchMask(int field) {
  const TemplateField& f = kTemplateFields[field];
  return f.kind == FieldKind::attribute || f.kind == FieldKind::inverted ? f.mask : 0;
}

// T has to be as wide as the member behind the field, and the callers choose it by kind: uint8_t
// for unsigned8, uint16_t for unsigned16 and logLevel, uint32_t for flags. Copying the bytes asks
// for no alignment at the offset.
template <typename T>
T valueOf(const ValidateTemplate& t, int field) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(&t) + kTemplateFields[field].offset, sizeof value);
  return value;
}

template <typename T>
void setValue(ValidateTemplate& t, int field, T value) {
  std::memcpy(reinterpret_cast<char*>(&t) + kTemplateFields[field].offset, &value, sizeof value);
}

// Prints at the cursor in the colour already set; drawTemplateField() prepares both.
void putValue(const ValidateTemplate& t, int field) {
  const TemplateField& f = kTemplateFields[field];
  switch (f.kind) {
    case FieldKind::text: {
      char name[sizeof t.name];
      TemplateNameText(t, name);
      HostPutString(name);
      break;
    }
    case FieldKind::unsigned8: HostPrintf("%u", unsigned{valueOf<uint8_t>(t, field)}); break;
    case FieldKind::unsigned16: HostPrintf("%u", unsigned{valueOf<uint16_t>(t, field)}); break;
    case FieldKind::logLevel: {
      const uint16_t level = valueOf<uint16_t>(t, field);
      const char* name = LogLevelName(level);
      if (!name)
        HostPrintf("\x11UNKNOWN");  // not a level this editor makes
      else if (level == 3)
        HostPrintf("\x11%s", name);
      else
        HostPutString(name);
      break;
    }
    case FieldKind::flags: HostPrintf("%s", FlagLetters(valueOf<uint32_t>(t, field)).text); break;
    case FieldKind::attribute: HostPrintf((t.attributes & f.mask) ? "Yes" : "No "); break;
    // The stored bit says the opposite of the label: with kTemplateNotInTops set, "InTops" reads
    // No.
    case FieldKind::inverted: HostPrintf((t.attributes & f.mask) ? "No " : "Yes"); break;
    default: break;
  }
}

void drawMainMenu() {
  static const char* const kLines[] = {
      " [4-6] Prev-Next    [E] Edit template   [L] Template list   [G] Goto template#",
      " [7-1] First-Last   [.] (Un)Delete      [Z] Set fuzzy%      [R] Redraw Scr",
      " [9-3] +10 / -10    [S-N] Search-Next   [P] Pack templates  [Q] Quit",
  };
  DrawMenu(kLines, 3, "-");
}

// "." in either mode: the mark changes in work; the operator is told which way.
void toggleDeleted(TemplateStore& store) {
  // The exclusive or flips the one bit, so a second press takes the first back. Nothing reaches
  // the table here: command mode stores right after this call, while field mode leaves it to the
  // save question.
  store.work.attributes ^= kTemplateDeleted;
  ClearRows(21, 24);
  // The colour code is written in octal because the C of "Current" is a hex digit and would be
  // swallowed by \x07. The mark is tested after the flip, so the text names the new state.
  PrintCentred(22, "\007Current template is now \x02%sDELETED\x07!", isWorkDeleted(store) ? "" : "UN");
  WaitForEnter(23);
}

void editName(TemplateStore& store) {
  const TemplateField& f = kTemplateFields[kTemplateFieldName];
  ValidateTemplate& t = store.work;
  char shown[sizeof t.name];
  TemplateNameText(t, shown);
  const char* result = EditTextField(shown, f.label, f.column, f.row, f.width);
  // The same pointer coming back means there is no new text to store; the comparison is of
  // addresses, not of letters.
  if (result == shown) return;
  // A name typed back to what the table holds takes the table's bytes, so that nothing counts
  // as changed; any other name is stored with zeros behind it.
  if (store.currentIndex >= 0 && store.currentIndex <= kLastTemplate) {
    const ValidateTemplate& stored = store.templates[store.currentIndex];
    char storedText[sizeof t.name];
    TemplateNameText(stored, storedText);
    if (std::strcmp(storedText, result) == 0) {
      std::memcpy(t.name, stored.name, sizeof t.name);
      return;
    }
  }
  // The old name goes first, so that a shorter one leaves no letters of it behind the terminator.
  // A name that fills the field is cut to leave room for that zero.
  std::memset(t.name, 0, sizeof t.name);
  std::snprintf(t.name, sizeof t.name, "%s", result);
}

// The cells a value may cover: its width, and three for the months, whose byte may come from
// a file written elsewhere.
int eraseWidth(int field) {
  // The prompt for months is 2 wide, but a stored byte of 255 prints three digits, and blanking
  // two cells would leave the last one standing.
  const TemplateField& f = kTemplateFields[field];
  return f.kind == FieldKind::unsigned8 ? 3 : f.width;
}

void blankValue(int field) {
  const TemplateField& f = kTemplateFields[field];
  HostSetColor(7);
  HostGotoXY(f.column + 1, f.row);
  HostPrintf("%*s", eraseWidth(field), "");
}

uint16_t editNumber(uint16_t value, int field) {
  const TemplateField& f = kTemplateFields[field];
  return EditNumberField(value, f.label, f.column, f.row, f.width);
}

}  // namespace

bool setTemplateYesNo(TemplateStore& store, int field, bool yes) {
  // For a field that is no Yes/No switch the mask is 0. The result tells the form whether to
  // redraw the field and move on.
  return SetYesNo(store.work, switchMask(field), kTemplateFields[field].kind, yes);
}

bool toggleTemplateField(TemplateStore& store, int field) {
  if (field < 0 || field > kLastField) return false;
  ValidateTemplate& t = store.work;
  if (kTemplateFields[field].kind == FieldKind::logLevel) {
    // A value from elsewhere that is no level starts the round again.
    const uint16_t level = valueOf<uint16_t>(t, field);
    // The round is 0, 1, 2, 3 and back to 0; a stored 7 also goes to 0.
    setValue(t, field, static_cast<uint16_t>(level >= 3 ? 0 : level + 1));
    return true;
  }
  if (const uint32_t mask = switchMask(field)) {
    // Flipping needs no regard to the inverted kind: the shown word changes either way.
    t.attributes ^= mask;
    return true;
  }
  return false;
}

// Returns true when a prompt was used, which tells the form to redraw its menu and advance.
// Switches and the log level change in place and return false, as does a field number out of
// range.
bool editTemplateField(TemplateStore& store, int field) {
  if (field < 0 || field > kLastField) return false;
  ValidateTemplate& t = store.work;
  bool prompted = true;
  switch (kTemplateFields[field].kind) {
    case FieldKind::text: editName(store); break;
    case FieldKind::unsigned16: setValue(t, field, editNumber(valueOf<uint16_t>(t, field), field)); break;
    case FieldKind::unsigned8: {
      // A byte from a file written elsewhere may be wider than the prompt: blank all of it.
      // Two digits give at most 99 months.
      blankValue(field);
      const uint16_t months = editNumber(valueOf<uint8_t>(t, field), field);
      // The limit also covers the old value: a stored 200 that the prompt hands back becomes 99.
      setValue(t, field, static_cast<uint8_t>(months > 99 ? 99 : months));
      break;
    }
    case FieldKind::flags: setValue(t, field, EditFlags(valueOf<uint32_t>(t, field))); break;
    default:
      toggleTemplateField(store, field);
      prompted = false;
      break;
  }
  drawTemplateField(store, field, true);
  return prompted;
}

// True means nothing is left to save, because nothing had changed or the change was stored. False
// means the operator declined and work was loaded again, so the caller has to repaint the values.
bool confirmTemplateSave(TemplateStore& store) {
  if (!isWorkChanged(store)) return true;
  ClearRows(21, 24);
  PrintCentred(22, "\x03The current template is\x13 changed\x03! Do you want to save it?\x07 [Y/n]");
  if (HostAskYesNo(1) == 1) {
    // Saving is what makes an empty entry a used one, so the mark must be set before the copy goes
    // to the table.
    store.work.inUse = 1;
    storeCurrent(store);
    return true;
  }
  select(store, store.currentIndex);
  return false;
}

void drawTemplateField(TemplateStore& store, int field, bool blankFirst) {
  if (field < 0 || field > kLastField) return;
  const TemplateField& f = kTemplateFields[field];
  // On a box just cleared there is nothing to blank, and only the colour is needed; blankValue()
  // sets that same colour itself.
  if (blankFirst)
    blankValue(field);
  else
    HostSetColor(7);
  HostGotoXY(f.column + 1, f.row);
  putValue(store.work, field);
}

void drawTemplateBox(TemplateStore& store, uint16_t set) {
  const bool cleared = (set & kTemplateBoxClear) != 0;
  // The frame has to come first: the counter and the deleted mark are written into its top row 5,
  // the changed mark into its bottom row 16, and a frame drawn later would wipe them.
  if (set & kTemplateBoxFrame) DrawBox(14, 5, 66, 16, 5, kFrameSingle, cleared ? 1 : 0);
  if (set & kTemplateCounter) {
    HostGotoXY(41, 5);
    HostPrintf("\x07 Record \x02%4d\x07 / \x02%4d\x07 ", store.currentIndex + 1, kTemplateCount);
  }
  if (set & kTemplateChangedMark) {
    HostGotoXY(18, 16);
    HostPrintf("%s", isWorkChanged(store) ? "\x13 CHANGED " : kFrameRun);
  }
  if (set & kTemplateDeletedMark) {
    HostGotoXY(18, 5);
    HostPrintf("%s", isWorkDeleted(store) ? "\x11 DELETED " : kFrameRun);
  }
  if (set & kTemplateValues) {
    if (set & kTemplateLabels) {
      for (const TemplateField& f : kTemplateFields) {
        HostGotoXY(f.labelColumn, f.labelRow);
        HostPrintf("\x06%s\x07%s", f.label, f.dots);
      }
    }
    for (int field = 0; field <= kLastField; ++field) drawTemplateField(store, field, !cleared);
    // Set only when the values were painted, since the pager compares it with the wanted template
    // to decide whether the screen is out of date.
    store.shownIndex = store.currentIndex;
  }
  if (set & kTemplateMainMenu) drawMainMenu();
  if (set & kTemplateEditMenu) DrawFieldFormMenu();
}

namespace {

// Field-edit mode of the template editor: the box's fields.
class TemplateForm : public FieldForm {
 public:
  explicit TemplateForm(TemplateStore& store) : FieldForm(kTemplateEditMenu, kTemplateBoxClear), store_(store) {}

  int fieldCount() const override { return kTemplateFieldCount; }
  FieldMark mark(int c) const override { return {kTemplateFields[c].column, kTemplateFields[c].row}; }

  const char* helpScreen(int c) const override {
    if (c == kTemplateFieldLevel || c == kTemplateFieldExpirationLevel) return gSettings.LevelTextFile;
    if (c == kTemplateFieldFlagsOn || c == kTemplateFieldFlagsOff) return gSettings.FlagTextFile;
    return nullptr;
  }

  // The box stands on the screen behind it, which is painted first.
  void spoil(FormPart part) override {
    if (part == FormPart::menu) {
      pending |= kTemplateEditMenu;
      return;
    }
    repaintBackground(store_);
    pending |= kTemplateBox | kTemplateEditMenu;
  }

  void draw(uint16_t parts) override { drawTemplateBox(store_, parts); }

  FormStep command(int key, int c) override {
    TemplateStore& store = store_;
    switch (key) {
      case '.':
        toggleDeleted(store);
        // The notice cleared rows 21 to 24, so the menu is due again along with the marks.
        pending |= kTemplateEditMenu | kBothMarks;
        return FormStep::stay;
      case 'Y':
      case 'N': {
        const bool set = setTemplateYesNo(store, c, key == 'Y');
        if (set) drawTemplateField(store, c, true);
        pending |= kBothMarks;
        return set ? FormStep::advance : FormStep::stay;
      }
      case ' ':
        if (toggleTemplateField(store, c)) drawTemplateField(store, c, true);
        pending |= kBothMarks;
        return FormStep::stay;
      case 'E':
      case kEnter: {
        // Only a prompt covers the menu rows, so a toggled field leaves the menu alone and the
        // cursor where it is.
        const bool prompted = editTemplateField(store, c);
        pending |= kBothMarks | (prompted ? kTemplateEditMenu : 0);
        return prompted ? FormStep::advance : FormStep::stay;
      }
      default: return FormStep::stay;
    }
  }

 private:
  TemplateStore& store_;
};

// The template editor's command mode: one template at a time.
class TemplatePager : public RecordPager {
 public:
  TemplatePager(TemplateStore& store, bool (*titleScreen)()) : store_(store), titleScreen_(titleScreen) {}

  void draw(int& t) override {
    TemplateStore& store = store_;
    // currentIndex tells what work holds, shownIndex what the screen shows. They can differ after
    // a search or a list, so each is checked by itself.
    if (store.currentIndex != t) select(store, t);
    if (store.shownIndex != t) pending_ |= kTemplateShown;
    if (pending_) {
      select(store, t);  // also drops whatever the list or the search left in work
      drawTemplateBox(store, pending_);
      pending_ = 0;
    }
  }

  int last() override { return kLastTemplate; }

  bool command(int key, int& t) override {
    TemplateStore& store = store_;
    uint16_t& pending = pending_;
    switch (key) {
      case '*':
        invert(gSettings.ShowCommandLine);
        pending |= kTemplateMainMenu;
        break;
      case '.':
        // Takes effect in the table at once: no save question for a mark.
        toggleDeleted(store);
        // The store must happen before the next draw(), which loads work from the table again and
        // would lose the new mark.
        storeCurrent(store);
        pending |= kTemplateMainMenu | kBothMarks;
        break;
      case 'E':
        editTemplateFields(store);
        pending |= kTemplateMainMenu | kBothMarks;
        // The question has to be settled here, because the pending bits make the next draw() call
        // select() and drop unsaved edits.
        if (!confirmTemplateSave(store)) pending |= kTemplateValues;
        break;
      case 'L':
      case 'G':
      case 'S':
      case 'N': {
        int found;
        if (key == 'L')
          found = showTemplateList(store, TemplateListMode::editor);
        else if (key == 'G')
          found = askTemplateNumber();
        else
          found = findTemplate(store, key == 'S');
        // -1 means no template was chosen: t stays, and work is loaded again for it.
        if (found != -1)
          t = found;
        else
          select(store, t);
        // The list's window covered the box; the prompts only the menu rows.
        pending |= key == 'L' ? kTemplateBox | kTemplateMainMenu : kTemplateMainMenu;
        break;
      }
      case 'Z':
        AskFuzzySearchRate();
        pending |= kTemplateMainMenu;
        break;
      case 'P':
        pack(store);
        // The number t is unchanged, so draw() would not ask for the values by itself.
        pending |= kTemplateMainMenu | kBothMarks | kTemplateValues;
        break;
      case 'R':
        repaintBackground(store);
        pending |= kTemplateBox | kTemplateMainMenu;
        break;
      case '?':
        // A false answer from the title screen leaves the editor, just as Q does.
        if (!titleScreen_()) return true;
        repaintBackground(store);
        pending |= kTemplateBox | kTemplateMainMenu;
        break;
      case 'Q':
      case kEsc: return true;
    }
    return false;
  }

 private:
  TemplateStore& store_;
  bool (*titleScreen_)();
  // Starts with the whole box and the menu, so the first draw() paints a complete screen.
  uint16_t pending_ = kTemplateBox | kTemplateMainMenu;
};

}  // namespace

// Changes stay in store.work when this returns; the caller follows with confirmTemplateSave() to
// keep or drop them.
void editTemplateFields(TemplateStore& store) {
  TemplateForm form(store);
  RunFieldForm(form, kFieldKeys);
}

void runTemplateEditor(TemplateStore& store, bool (*titleScreen)()) {
  // -1 matches no template, so the first draw() both loads and paints template 0, shown as record
  // 1, even if the store was used before.
  store.shownIndex = store.currentIndex = -1;
  TemplatePager pager(store, titleScreen);
  // Ten at a time runs into the ends without a signal.
  RunPager(pager, 0, kCommandKeys, 0, 10);
}
