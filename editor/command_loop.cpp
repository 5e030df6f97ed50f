#include "editor/command_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "answers/answer_viewer.h"
#include "common/console.h"
#include "common/dates.h"
#include "common/field_form.h"
#include "common/fields.h"
#include "common/record_pager.h"
#include "common/settings.h"
#include "editor/editor_screen.h"
#include "editor/title.h"
#include "editor/user_index.h"
#include "editor/user_list.h"
#include "editor/write_message.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "templates/template_editor.h"
#include "templates/template_store.h"
#include "templates/validate_user.h"

namespace {

constexpr int kTab = HOST_KEY_TAB;
constexpr int kEnter = HOST_KEY_ENTER;
constexpr int kEsc = HOST_KEY_ESCAPE;

// The order of the keys is the order the loops were given them in.
constexpr char kMainKeys[] = "*48627193!.=C\tVTWELGZSNRQ\x1B?A";
constexpr char kEditKeys[] = "*486271.\tRQ\x1B?E\rYN ";
static_assert(sizeof kMainKeys - 1 == 28);
static_assert(sizeof kEditKeys - 1 == 18);

constexpr uint16_t kBothMarks = kRedrawChangedMark | kRedrawDeletedMark;

// The user editor's screen behind the template screens.
void repaintEditor(uint16_t set) { drawScreen(gUserEditor, set); }

void invert(int16_t& setting) { setting = setting ? 0 : 1; }

// Delete / undelete. The statistics page does not show the bit, so the operator is told.
uint16_t deleteCommand(UserEditor& editor, uint16_t menu) {
  editor.toggleDeleted();
  if (editor.page == 1) return kBothMarks | fieldGroup(kFieldDeleted);
  ClearRows(21, 24);
  PrintCentred(22, "\007Current user is now \x02%sDELETED\x07!", editor.isDeleted() ? "" : "UN");
  WaitForEnter(23);
  return kBothMarks | menu;
}

uint16_t clearLimitsCommand(UserEditor& editor) {
  editor.clearTodayLimits();
  if (editor.page == 0) {
    drawField(editor, kFieldMinutesToday, true);
    drawField(editor, kFieldDownloadKbToday, true);
  }
  ClearRows(21, 24);
  PrintCentred(22, "\x07\"\x02%s\x07\" and  \"\x02%s\x07\" for \x03today\x07 are cleared for this user.",
               kEditorFields[kFieldMinutesToday].label, kEditorFields[kFieldDownloadKbToday].label);
  WaitForEnter(23);
  editor.save();
  return kRedrawMainMenu;
}

void aliasSearchCommand() {
  invert(gSettings.SearchAliasAlso);
  ClearRows(21, 24);
  PrintCentred(22, "\x07The ALIAS will be \x02%sCLUDED\x07 in the next search...",
               gSettings.SearchAliasAlso ? "IN" : "EX");
  WaitForEnter(23);
}

void editText(UserEditor& editor, int field) {
  const EditorField& f = kEditorFields[field];
  char* text = FieldBytes(editor.current, field);
  const size_t length = strnlen(text, f.size);

  char shown[sizeof UserRecord::comment + 1];
  std::memcpy(shown, text, length);
  shown[length] = '\0';
  if (f.kind == FieldKind::password && gSettings.HidePassword)
    std::snprintf(shown, sizeof shown, "%s", FillString(HostPasswordMask(), static_cast<int>(length)));

  // The prompt hands back the very text it was given when nothing was typed; the stored
  // bytes then stay as they are, which also keeps a password that was shown masked.
  const char* result = EditTextField(shown, f.label, f.column, f.row, f.width);
  if (result == shown) return;
  // A text typed back to what was loaded takes the loaded bytes, so that nothing counts as
  // changed; any other text is stored with zeros behind it, so no old text stays in the file.
  const char* loaded = FieldBytes(editor.baseline, field);
  if (std::strlen(result) == strnlen(loaded, f.size) && std::strncmp(result, loaded, f.size) == 0) {
    std::memcpy(text, loaded, f.size);
    return;
  }
  std::memset(text, 0, f.size);
  std::snprintf(text, f.size, "%s", result);
}

// The 16-bit counters, signed ones included: the prompt takes and gives them as unsigned.
void editNumber(UserRecord& u, int field) {
  const EditorField& f = kEditorFields[field];
  SetFieldValue(u, field, EditNumberField(FieldValue<uint16_t>(u, field), f.label, f.column, f.row, f.width));
}

// The prompt holds 16 bits only. A plain Enter gives back what it was shown, and then the
// full 32-bit count is kept instead of being cut to its low half.
void editMinutes(UserRecord& u, int field) {
  const EditorField& f = kEditorFields[field];
  const uint16_t low = static_cast<uint16_t>(FieldValue<uint32_t>(u, field) & 0xFFFF);
  const uint16_t value = EditNumberField(low, f.label, f.column, f.row, f.width);
  if (value != low) SetFieldValue(u, field, uint32_t{value});
}

// Enter alone (and Esc) keeps the date as stored, even one that is no date: its text has two
// year digits only, and reading them back could move it to another century. A bad expiration
// date means "never expires"; any other bad date is explained and asked for again.
void editDate(UserRecord& u, int field) {
  const EditorField& f = kEditorFields[field];
  const bool clearBadDate = f.kind == FieldKind::expiration;
  const YearWindow window = clearBadDate ? YearWindow::around : YearWindow::past;
  PackedDate date = FieldValue<PackedDate>(u, field);
  for (;;) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%s", DateText(date).text);
    const char* result = EditTextField(shown, f.label, f.column, f.row, f.width);
    if (result == shown) break;
    char typed[16] = {};
    std::snprintf(typed, sizeof typed, "%s", result);
    char asTyped[16];
    std::snprintf(asTyped, sizeof asTyped, "%s", result);
    PackedDate parsed = date;
    if (ParseDateText(typed, parsed, window)) {
      date = parsed;
      break;
    }
    if (clearBadDate) {
      date = PackedDate{0, 0, 0};
      break;
    }
    ClearRows(21, 24);
    PrintCentred(22, "\x02%s\x07 is no date: type it as \x02%s\x07, or press [\003ENTER\x07] to keep the field.",
                 asTyped, HostDayFirst() ? "dd-mm-yy" : "mm-dd-yy");
    WaitForEnter(23);
  }
  SetFieldValue(u, field, date);
}

}  // namespace

bool setYesNo(UserEditor& editor, int field, bool yes) {
  const uint32_t mask = attributeMask(field);  // 0 also for a field out of range
  return mask != 0 && SetYesNo(editor.current, mask, kEditorFields[field].kind, yes);
}

bool toggleField(UserEditor& editor, int field) {
  if (field < 0 || field >= kFieldCount) return false;
  UserRecord& u = editor.current;
  switch (kEditorFields[field].kind) {
    case FieldKind::logLevel: {
      // A level the host should not have stored starts the round again.
      const uint16_t level = FieldValue<uint16_t>(u, field);
      SetFieldValue(u, field, static_cast<uint16_t>(level >= 3 ? 0 : level + 1));
      return true;
    }
    case FieldKind::avatar: {
      const uint32_t mode = u.attributes & USER_ATTR_AVATAR_MODE;
      uint32_t next = mode;  // the combination the modules never make stays as it is
      if (mode == USER_AVATAR_NONE)
        next = USER_AVATAR_AVT0;
      else if (mode == USER_AVATAR_AVT0)
        next = USER_AVATAR_AVT0PLUS;
      else if (mode == USER_AVATAR_AVT0PLUS)
        next = USER_AVATAR_NONE;
      u.attributes = (u.attributes & ~USER_ATTR_AVATAR_MODE) | next;
      return true;
    }
    case FieldKind::attribute:
    case FieldKind::alert:
    case FieldKind::inverted: u.attributes ^= kEditorFields[field].mask; return true;
    default: return false;
  }
}

bool editField(UserEditor& editor, int field) {
  if (field < 0 || field >= kFieldCount) return false;
  UserRecord& u = editor.current;
  const FieldKind kind = kEditorFields[field].kind;
  // What is typed must not mix with the end of a value longer than the prompt's width.
  const auto typedIn = [&] { blankField(editor, field); };
  switch (kind) {
    case FieldKind::text:
    case FieldKind::password:
      typedIn();
      editText(editor, field);
      return true;
    case FieldKind::unsigned16:
    case FieldKind::signed16:
      typedIn();
      editNumber(u, field);
      return true;
    case FieldKind::minutes32:
      typedIn();
      editMinutes(u, field);
      return true;
    case FieldKind::date:
    case FieldKind::expiration:
      typedIn();
      editDate(u, field);
      return true;
    case FieldKind::flags:  // toggled on the prompt rows
      SetFieldValue(u, field, EditFlags(FieldValue<uint32_t>(u, field)));
      return true;
    default:
      toggleField(editor, field);  // Log-Level and the settings page take no input
      return false;
  }
}

namespace {

// Field-edit mode of the user editor: the fields of the page shown.
class UserForm : public FieldForm {
 public:
  explicit UserForm(UserEditor& editor)
      : FieldForm(kRedrawEditMenu, kRedrawClear), editor_(editor), list_(pageFields(editor.page)) {}

  int fieldCount() const override { return list_.count; }
  FieldMark mark(int c) const override {
    const EditorField& f = kEditorFields[list_.fields[c]];
    return {f.column, f.row};
  }

  const char* helpScreen(int c) const override {
    const int field = list_.fields[c];
    if (field == kFieldFlags) return gSettings.FlagTextFile;
    if (field == kFieldLevel || field == kFieldExpirationLevel) return gSettings.LevelTextFile;
    return nullptr;
  }

  void spoil(FormPart part) override {
    pending |= part == FormPart::all ? wholeScreen(editor_, kRedrawEditMenu) : uint16_t{kRedrawEditMenu};
  }

  void draw(uint16_t parts) override { drawScreen(editor_, parts); }

  FormStep command(int key, int c) override {
    UserEditor& editor = editor_;
    const int field = list_.fields[c];
    switch (key) {
      case '.': pending |= deleteCommand(editor, kRedrawEditMenu); return FormStep::stay;
      case kTab:
        editor.page = static_cast<int16_t>(1 - editor.page);
        list_ = pageFields(editor.page);
        pending |= kRedrawLabels | editor.pageGroup();
        return FormStep::newFields;
      case 'Y':
      case 'N': {
        const bool set = setYesNo(editor, field, key == 'Y');
        pending |= kBothMarks | (set ? fieldGroup(field) : 0);
        return set ? FormStep::advance : FormStep::stay;
      }
      case ' ': pending |= kBothMarks | (toggleField(editor, field) ? fieldGroup(field) : 0); return FormStep::stay;
      case 'E':
      case kEnter: {
        const bool prompted = editField(editor, field);
        pending |= kBothMarks | fieldGroup(field) | (prompted ? kRedrawEditMenu : 0);
        return prompted ? FormStep::advance : FormStep::stay;
      }
      default: return FormStep::stay;
    }
  }

 private:
  UserEditor& editor_;
  FieldList list_;
};

// The main screen: one record of the user file at a time, and every function.
class UserPager : public RecordPager {
 public:
  explicit UserPager(UserEditor& editor) : editor_(editor), pending_(wholeScreen(editor, kRedrawMainMenu)) {}

  void draw(int& r) override {
    UserEditor& editor = editor_;
    if (editor.loadedRecord != r) editor.load(r);
    if (editor.shownRecord != r) pending_ |= kRedrawHeader | kBothMarks | kRedrawCommonGroup | editor.pageGroup();
    if (pending_) {
      editor.load(r);
      drawScreen(editor, pending_);
      pending_ = 0;
    }
  }

  int last() override { return std::max(HostVariables().numUsers - 1, 0); }

  bool command(int key, int& r) override {
    UserEditor& editor = editor_;
    uint16_t& pending = pending_;
    switch (key) {
      case kTab:
        editor.page = static_cast<int16_t>(1 - editor.page);
        pending |= kRedrawLabels | editor.pageGroup();
        break;
      case '*':
        invert(gSettings.ShowCommandLine);
        pending |= kRedrawMainMenu;
        break;
      case '!':
        aliasSearchCommand();
        pending |= kRedrawMainMenu;
        break;
      case '.':
        pending |= deleteCommand(editor, kRedrawMainMenu);
        editor.save();
        break;
      case '=':
        invert(gSettings.HidePassword);
        pending |= fieldGroup(kFieldPassword);
        break;
      case 'C': pending |= clearLimitsCommand(editor); break;
      case 'E':
        editFields(editor);
        pending |= kRedrawMainMenu | kBothMarks;
        if (!editor.confirmSave()) pending |= kRedrawCommonGroup | editor.pageGroup();
        break;
      case 'S':
      case 'N': {
        const int found = searchUsers(editor, key == 'S');
        if (found != -1)
          r = found;
        else
          editor.load(r);  // the search leaves other records in hand
        pending |= kRedrawMainMenu;
        break;
      }
      case 'Z':
        AskFuzzySearchRate();
        pending |= kRedrawMainMenu;
        break;
      case 'V':
        // Written back whatever happened: an unchanged record costs one write.
        setBackground(gTemplateStore, static_cast<uint16_t>(kRedrawBase | editor.pageGroup()), repaintEditor);
        validateUser(editor.current, gTemplateStore);
        editor.save();
        pending |= wholeScreen(editor, kRedrawMainMenu);
        break;
      case 'L':
      case 'G': {
        // The list reads every record it shows into the editor.
        const int picked = key == 'L' ? showUserList(editor) : askRecordNumber();
        if (picked != -1)
          r = picked;
        else
          editor.load(r);
        pending |= key == 'L' ? wholeScreen(editor, kRedrawMainMenu) : uint16_t{kRedrawMainMenu};
        break;
      }
      case 'A':
        // A viewer that could not start used the prompt rows only.
        pending |= kRedrawMainMenu;
        if (runAnswerViewer(editor.current)) pending |= wholeScreen(editor, kRedrawMainMenu);
        break;
      case 'W':
        writeMessage(editor);
        pending |= wholeScreen(editor, kRedrawMainMenu);
        break;
      case 'T':
        setBackground(gTemplateStore, static_cast<uint16_t>(kRedrawBase | editor.pageGroup()), repaintEditor);
        runTemplateEditor(gTemplateStore, ShowTitleScreen);
        pending |= wholeScreen(editor, kRedrawMainMenu);
        break;
      case 'R': pending |= wholeScreen(editor, kRedrawMainMenu); break;
      case '?':
        if (!ShowTitleScreen()) return true;
        pending |= wholeScreen(editor, kRedrawMainMenu);
        break;
      case 'Q':
      case kEsc: return true;
    }
    return false;
  }

 private:
  UserEditor& editor_;
  uint16_t pending_;
};

}  // namespace

void editFields(UserEditor& editor) {
  UserForm form(editor);
  RunFieldForm(form, kEditKeys);
}

void runEditor(UserEditor& editor) {
  editor.page = 0;
  editor.loadedRecord = -1;
  editor.shownRecord = -1;
  const int r = HostVariables().userRecordNumber;
  UserPager pager(editor);
  // Ten at a time runs into the ends without a signal; the menu calls them +10 / -10.
  RunPager(pager, r, kMainKeys, 0, 10);
}
