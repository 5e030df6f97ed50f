/*
 * Draws the validator's windows on the local console. The about and summary windows stay open
 * after the call that opens them, while the help, user and statistics windows open, fill, wait for
 * Esc and close within one call. The summary takes its values from TemplateTable; the user and
 * statistics windows read the caller's record through HostCallerRecord and do not change it. The
 * user window passes ShowStatistics to its key wait, which runs it on top and then goes on
 * waiting.
 */
#include "onlval/info_windows.h"

#include <cstdio>
#include <cstring>

#include "common/dates.h"
#include "common/fields.h"
#include "common/record_names.h"
#include "common/settings.h"
#include "common/version.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "onlval/template_table.h"
#include "templates/template_store.h"
#include "uikit/screen.h"

using uikit::Window;

namespace {

constexpr uint8_t kAboutText = 0x7F, kAboutFrame = 0x70, kAboutTitle = 0x74;
constexpr uint8_t kCyanText = 0x3F, kCyanValue = 0x3E;
constexpr uint8_t kBlueText = 0x1F, kBlueValue = 0x1E;

// Waits at the local keyboard until Esc; on F10, when given, runs onF10 and goes on waiting.
void WaitForEscape(void (*onF10)() = nullptr) {
  for (;;) {
    const int key = uikit::GetKey();
    if (key == HOST_KEY_ESCAPE) return;
    // Other keys are dropped, and so is F10 when no handler is given. The handler runs to its end
    // before the next GetKey, so it may open a window and wait for keys itself.
    if (key == HOST_KEY_F10 && onF10) onF10();
  }
}

// A text field of the record, which need not hold its terminator.
template <size_t N>
std::string_view Field(const char (&field)[N]) {
  // strnlen stops at the array's size, so a password filling all 16 bytes gives a view of 16. The
  // view points into the record and copies nothing.
  return std::string_view(field, strnlen(field, N));
}

// Both answers are three cells wide, so "No " written over "Yes" leaves no stray letter in the
// summary window.
const char* YesNo(bool set) { return set ? "Yes" : "No "; }
const char* YesNoUpper(bool set) { return set ? "YES" : "NO "; }

// A label in the window's text colour with its value right after it.
void LabelValue(Window& w, int column, int row, uint8_t labelAttr, uint8_t valueAttr, const char* label,
                std::string_view value) {
  w.writeAt(column, row, labelAttr, label);
  // The label's length sets the value's column, so a label has to carry its own trailing blank: 17
  // characters at column 2 put the value at column 19.
  w.writeAt(column + static_cast<int>(std::strlen(label)), row, valueAttr, value);
}

}  // namespace

Window& AboutWindow() {
  static Window w(1, 1, 55, 8, kAboutText, uikit::kWindowFrame, uikit::FrameLines::Single, kAboutFrame);
  return w;
}

Window& SummaryWindow() {
  static Window w(1, 10, 55, 21, kCyanText, uikit::kWindowFrame, uikit::FrameLines::Single, kCyanValue);
  return w;
}

Window& HelpWindow() {
  static Window w(8, 5, 72, 18, kBlueText, uikit::kWindowFrame | uikit::kWindowShadow, uikit::FrameLines::Single,
                  kBlueValue);
  return w;
}

void ShowAboutWindow() {
  uikit::ScreenBatch batch;
  Window& w = AboutWindow();
  w.open();
  char rule[64];
  rule[0] = ' ';
  // The blank and 49 line characters take indexes 0 to 49, so the terminator goes to 50.
  std::memset(rule + 1, 0xC4, 49);
  rule[50] = '\0';
  w.writeAt(1, 5, kAboutFrame, rule);
  // 51 is the text width: 55 columns less a frame column and a blank one on either side.
  w.writeAt(1, 1, kAboutTitle, CentreText(51, "KALDERUS %s", kVersionText));
  w.writeAt(1, 2, kAboutTitle, CentreText(51, "The Kalderus Remote User Editor."));
}

void ShowTemplateSummary(int index) {
  uikit::ScreenBatch batch;
  Window& w = SummaryWindow();
  // This call has to come before those with an index, which neither open the window nor write the
  // labels.
  if (index < 0) {
    w.open();
    static const struct {
      int row;
      const char* text;
    } kLabels[] = {
        {1, "Name....:                     Level.......:"},
        {3, "Expir. Level...:              Subscribe...:"},
        {4, "Log-Level......:              Netmail.....:"},
        {6, "Flags ON.......:"},
        {7, "Flags OFF......:"},
        {9, "Hidden...:      Attention...:      NoKill...:"},
        {10, "InTops...:      IgnoreDL....:"},
    };
    for (const auto& l : kLabels) w.writeAt(2, l.row, kCyanText, l.text);
    return;
  }
  if (index >= TEMPLATE_COUNT) return;
  const ValidateTemplate& t = TemplateTable[index];
  char name[sizeof ValidateTemplate::name];
  TemplateNameText(t, name);
  // The columns are counted from the label strings: "Name....:" starts at column 2 and is 9 long,
  // so after one blank its value starts at 12. The left-justified widths wipe a longer value of
  // the template shown before, as when 20 replaces 65535.
  w.printAt(12, 1, kCyanValue, "%-16s", name);
  w.printAt(46, 1, kCyanValue, "%-5u", static_cast<unsigned>(t.level));
  w.printAt(19, 3, kCyanValue, "%-5u", static_cast<unsigned>(t.expirationLevel));
  w.printAt(46, 3, kCyanValue, "%-2u", static_cast<unsigned>(t.subscribe));
  w.writeAt(19, 4, kCyanValue, LogLevelText(t.logLevel));
  w.printAt(46, 4, kCyanValue, "%-5u", static_cast<unsigned>(t.netmailCredit));
  w.writeAt(19, 6, kCyanValue, FlagLetters(t.flagsOn).c_str());
  w.writeAt(19, 7, kCyanValue, FlagLetters(t.flagsOff).c_str());
  w.writeAt(13, 9, kCyanValue, YesNo(t.attributes & TEMPLATE_HIDDEN));
  w.writeAt(32, 9, kCyanValue, YesNo(t.attributes & TEMPLATE_ATTENTION));
  w.writeAt(48, 9, kCyanValue, YesNo(t.attributes & TEMPLATE_NO_KILL));
  // The stored bit means "not in the tops" and the label asks the opposite, so a clear bit shows
  // Yes.
  w.writeAt(13, 10, kCyanValue, YesNo(!(t.attributes & TEMPLATE_NOT_IN_TOPS)));
  w.writeAt(32, 10, kCyanValue, YesNo(t.attributes & TEMPLATE_IGNORE_DL));
}

void ShowHelpWindow() {
  // Window rows 5 to 18 less two frame lines leave 12 text rows, and the last line takes row 12.
  static const struct {
    int row;
    const char* text;
  } kLines[] = {
      {1, " With the Online Validator, you can validate a user while"},
      {2, " he/she is on-line. The Online Validator will use the"},
      {3, " validate templates created by KALDERUS, The Kalderus Remote"},
      {4, " User Editor."},
      {6, " You can use the following keys:"},
      {8, "   [CURSOR KEYS] ...: Select next/prev validate template"},
      {9, "   [PAGE KEYS] .....: Go to next/prev page in the window"},
      {10, "   [ENTER] .........: Validate the user with this template"},
      {11, "   [DEL] ...........: Clear the user's limits for today"},
      {12, "   [F10] ...........: Display information about the user"},
  };
  Window& w = HelpWindow();
  {
    uikit::ScreenBatch batch;
    // A window that did not open is neither filled nor waited on.
    if (!w.open()) return;
    for (const auto& l : kLines) w.writeAt(1, l.row, kBlueText, l.text);
  }
  WaitForEscape();
  w.close();
}

void ShowUserWindow() {
  const UserRecord& u = HostCallerRecord();
  Window w(1, 1, 79, 22, kBlueText, uikit::kWindowFrame | uikit::kWindowShadow, uikit::FrameLines::Single, kBlueValue);
  {
    uikit::ScreenBatch batch;
    if (!w.open()) return;
    // Rows 0 and 21 are the frame lines themselves: 22 rows less two leave text rows 1 to 20. The
    // key hints and the last call are written over the frame.
    w.writeAt(5, 0, kBlueValue, " [ESC]: Quit ");
    w.writeAt(30, 0, kBlueText,
              CentreText(18, "User record %ld ", static_cast<long>(HostVariables().userRecordNumber) + 1));
    w.writeAt(54, 0, kBlueValue, " [F10]: Statistics ");
    w.printAt(38, 21, kBlueValue, " Last Call: %s at %2d:%02d:%02d ", DateText(u.lastCallDate).c_str(),
              u.lastCallTime.hour, u.lastCallTime.minute, u.lastCallTime.second);

    // One byte more than the field, so that a password filling all 16 bytes still gets its
    // terminator.
    char password[sizeof u.password + 1];
    if (gSettings.HidePassword) {
      std::snprintf(password, sizeof password, "%s",
                    FillString(HostPasswordMask(), static_cast<int>(Field(u.password).size())));
    } else {
      std::snprintf(password, sizeof password, "%.*s", static_cast<int>(Field(u.password).size()), u.password);
    }
    char number[16];
    // The value in the type its format reads.
    auto num = [&](const char* format, auto value) -> std::string_view {
      // The returned view points into the one shared buffer and holds until the next call, so each
      // number has to be written before another is formatted, as the L calls below do.
      std::snprintf(number, sizeof number, format, value);
      return number;
    };
    auto L = [&](int row, const char* label, std::string_view value) {
      LabelValue(w, 2, row, kBlueText, kBlueValue, label, value);
    };
    L(2, "User name......: ", Field(u.name));
    L(3, "Password.......: ", password);
    L(4, "City...........: ", Field(u.city));
    L(5, "Country........: ", Field(u.country));
    L(6, "Voice Tel......: ", Field(u.voicePhone));
    L(7, "Data/Fax.......: ", Field(u.dataPhone));
    L(8, "Level..........: ", num("%-5lu", static_cast<unsigned long>(u.level)));
    L(9, "Flags..........: ", FlagLetters(u.flags).c_str());
    L(10, "Log-Level......: ", LogLevelText(u.logLevel));
    L(11, "Alias..........: ", Field(u.alias));
    L(13, "Netmail credit.: ", num("%-5lu", static_cast<unsigned long>(u.netmailCredit)));
    L(14, "Screenlength...: ", num("%-2ld", static_cast<long>(u.screenLength)));
    L(16, "Expir. Date....: ", DateText(u.expirationDate).c_str());
    L(17, "Expir. Level...: ", num("%-5lu", static_cast<unsigned long>(u.expirationLevel)));
    // The label takes columns 2 to 11, so 64 characters from column 12 end at 75, the last text
    // column. The field can hold 65, and the last of them is cut.
    L(19, "Comment : ", Field(u.comment).substr(0, 64));

    auto R = [&](int row, const char* label, std::string_view value) {
      LabelValue(w, 54, row, kBlueText, kBlueValue, label, value);
    };
    const uint32_t a = u.attributes;
    R(2, "Birth Date : ", DateText(u.birthDate).c_str());
    R(3, "First Call : ", DateText(u.firstCallDate).c_str());
    R(5, "Hidden.....: ", YesNoUpper(a & USER_ATTR_HIDDEN));
    R(6, "Deleted....: ", YesNoUpper(a & USER_ATTR_DELETED));
    R(7, "ANSI.......: ", YesNoUpper(a & USER_ATTR_ANSI));
    R(8, "AVATAR.....: ", AvatarModeName(a));
    R(9, "More Prompt: ", YesNoUpper(a & USER_ATTR_MORE_PROMPT));
    R(10, "Clearscreen: ", YesNoUpper(a & USER_ATTR_CLEAR_SCREEN));
    R(11, "Stacking...: ", YesNoUpper(a & USER_ATTR_STACKING));
    R(12, "No-IBM.....: ", YesNoUpper(a & USER_ATTR_NO_IBM));
    R(13, "Editor.....: ", YesNoUpper(a & USER_ATTR_EDITOR));
    R(14, "NoKill.....: ", YesNoUpper(a & USER_ATTR_NO_KILL));
    R(15, "Ignore DL..: ", YesNoUpper(a & USER_ATTR_IGNORE_DL));
    R(16, "Attention..: ", YesNoUpper(a & USER_ATTR_ATTENTION));
    R(17, "In Tops....: ", YesNoUpper(!(a & USER_ATTR_NOT_IN_TOPS)));
  }
  // The statistics window has its own wait and takes the first Esc; a second one is needed to
  // leave this window.
  WaitForEscape(ShowStatistics);
  w.close();
}

void ShowStatistics() {
  const UserRecord& u = HostCallerRecord();
  Window w(20, 3, 59, 19, kCyanText, uikit::kWindowFrame | uikit::kWindowShadow, uikit::FrameLines::Single, kCyanValue,
           " Statistics ");
  {
    uikit::ScreenBatch batch;
    if (!w.open()) return;
    char value[24];
    // Passing v as a long lets one kind of format serve the unsigned 16-bit fields and the signed
    // minutesToday, which can show as -5.
    auto S = [&](int row, const char* label, const char* format, long v) {
      std::snprintf(value, sizeof value, format, v);
      LabelValue(w, 2, row, kCyanText, kCyanValue, label, value);
    };
    S(2, "Times called ..............: ", "%-5ld", u.timesCalled);
    S(4, "# Downloads ever ..........: ", "%-5ld", u.downloads);
    S(5, "KB Downloaded ever ........: ", "%-5ld", u.downloadKb);
    S(7, "# Uploads ever ............: ", "%-5ld", u.uploads);
    S(8, "KB Uploaded ever ..........: ", "%-5ld", u.uploadKb);
    S(10, "# Messages posted ever ...: ", "%-5ld", u.messagesPosted);
    // This total can pass five digits. It needs no padding, because the window has just been
    // opened and holds no older value.
    S(11, "Time online ever (min) ...: ", "%ld", static_cast<long>(u.minutesOnline));
    S(13, "Time used today (min)  ....: ", "%-5ld", u.minutesToday);
    S(14, "KB Downloaded today .......: ", "%-5ld", u.downloadKbToday);
  }
  WaitForEscape();
  w.close();
}
