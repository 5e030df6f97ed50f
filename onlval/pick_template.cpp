/*
 * Runs the operator's template list on the local screen and applies the chosen entry to the
 * caller's record. The list returns to PickTemplate on Enter, Esc or an exit key; Enter leads to
 * ValidateCaller and, only if that applied the template, to SendValidationMessage. Questions go
 * through AskChoice, which BoxQuestions adapts to the yes-or-no interface that ApplyTemplate and
 * the message sender call. The list and its window are static and outlive a run, so each run
 * resets the list position and closes the windows.
 */
#include "onlval/pick_template.h"

#include <cstdio>
#include <cstring>

#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "onlval/info_windows.h"
#include "onlval/template_table.h"
#include "templates/template_store.h"
#include "templates/validation.h"
#include "uikit/screen.h"

using uikit::Window;

// The leading blanks centre the answers in AskChoice's menu, 50 columns wide (16 to 65): 24
// blanks, 5 characters and 21 columns left over.
const ChoicePair PlainChoices = {{{'Y', "                        Y E S"}, {'N', "                         N O"}}};
const ChoicePair MoodChoices = {
    {{'Y', "              Yes, I'm in a good mood!"}, {'N', "                 No way! Forget it!"}}};

namespace {

constexpr uint8_t kPickAttr = 0x5E, kPickTitle = 0x5F, kItemAttr = 0x5F, kBar = 0x70;
constexpr uint8_t kBoxAttr = 0x0F, kQuestionAttr = 0x0E;

// The first column that centres text on the 80-column screen.
int CentredColumn(const char* text) { return 41 - static_cast<int>(std::strlen(text)) / 2; }

// The validator's questions, each in its box; Esc is a refusal.
class BoxQuestions : public ValidationQuestions {
 public:
  bool overwriteExpiration() override {
    return AskChoice("This user already has an expiration date", "and level. Do you want to overwrite it?",
                     PlainChoices) == 1;
  }
  bool clearExpiration() override {
    return AskChoice("This template has no expiration. Do you", "want to clear the user's expiration?", PlainChoices) ==
           1;
  }
  bool sendMessage() override {
    return AskChoice("Do you want to send the", "validation message to the user?", MoodChoices) == 1;
  }
};

// Only answer 1 goes on; No (0) and Esc (-1) both leave the counters alone and the host
// unnotified.
void ClearCallerLimits() {
  if (AskChoice("Are you sure you want to clear", "the user his limits for today?", MoodChoices) != 1) return;
  UserRecord& u = HostCallerRecord();
  u.minutesToday = 0;
  u.downloadKbToday = 0;
  HostUserChanged();
}

}  // namespace

Window& PickWindow() {
  static Window w(57, 1, 78, 21, kPickAttr, uikit::kWindowFrame, uikit::FrameLines::Double, kPickAttr);
  return w;
}

// The three keys listed here make run() return to PickTemplate, which needs a case for each of
// them in its switch.
uikit::PickList& TemplatePickList() {
  static uikit::PickList list(PickWindow(), TEMPLATE_COUNT, kBar, FormatTemplateItem, ShowTemplateSummary,
                              {HOST_KEY_DEL, HOST_KEY_F1, HOST_KEY_F10});
  return list;
}

void FormatTemplateItem(int index, int column, int row) {
  if (index < 0 || index >= TEMPLATE_COUNT) return;
  char text[32];
  if (TemplateUsable(index)) {
    char name[sizeof ValidateTemplate::name];
    TemplateNameText(TemplateTable[index], name);
    std::snprintf(text, sizeof text, "%2d - %s", index + 1, name);
  } else {
    std::snprintf(text, sizeof text, "%2d ............", index + 1);
  }
  // Cuts the line to 16 characters: a number and dash take 5, leaving 11 of the name, so
  // "ABCDEFGHIJKLMNOP" in entry 4 shows as " 4 - ABCDEFGHIJK". The dotted line has 15 and is
  // unaffected.
  text[16] = '\0';
  uikit::PutScreenString(column, row, text, kItemAttr);
}

void ShowStatusText(const char* text) {
  uikit::ScreenBatch batch;
  const int row = uikit::ScreenRows();
  // The whole row is blanked first, since a shorter text would leave the ends of an earlier one
  // standing. A text of 19 characters then starts at column 41 - 9 = 32.
  uikit::PutScreenBlanks(1, row, uikit::ScreenColumns(), 0x70);
  uikit::PutScreenString(CentredColumn(text), row, text);
}

int AskChoice(const char* line1, const char* line2, const ChoicePair& pair) {
  Window box(14, 8, 67, 16, kBoxAttr, uikit::kWindowShadow);
  Window menu(16, 13, 65, 14, kBoxAttr, uikit::kWindowNoMargin);
  {
    uikit::ScreenBatch batch;
    box.open();
    uikit::PutScreenString(CentredColumn(line1), 10, line1, kQuestionAttr);
    uikit::PutScreenString(CentredColumn(line2), 11, line2, kQuestionAttr);
    menu.open();
  }
  const int item = uikit::RunChoiceMenu(menu, pair.items, kBar);
  {
    // The menu lies on top of the box, so it closes first and the box after it.
    uikit::ScreenBatch batch;
    menu.close();
    box.close();
  }
  // Menu items count from 1, so the second becomes 0; anything else, Esc included, becomes -1.
  // Callers must compare with 1, because -1 also counts as true.
  return item == 1 ? 1 : item == 2 ? 0 : -1;
}

int ValidateCaller(int index) {
  if (index < 0 || index >= TEMPLATE_COUNT) return 0;
  const ValidateTemplate t = TemplateTable[index];
  if (gSettings.ConfirmValidate) {
    char name[sizeof ValidateTemplate::name];
    TemplateNameText(t, name);
    char line2[64];
    std::snprintf(line2, sizeof line2, "user with the %s template?", name);
    if (AskChoice("Are you sure you want to validate the", line2, MoodChoices) != 1) return 0;
  }
  // Worked out on a copy and taken over whole: a session that ends during a question leaves
  // the caller's record as it was, and nothing else the host keeps in it meanwhile is lost.
  BoxQuestions questions;
  UserRecord& caller = HostCallerRecord();
  UserRecord work = caller;
  // The expiration questions are asked in here, while only the copy is being changed. A further
  // field written by ApplyTemplate needs its own assignment below, or its new value is dropped.
  ApplyTemplate(t, work, HostVariables().today, questions);
  caller.level = work.level;
  caller.logLevel = work.logLevel;
  caller.flags = work.flags;
  caller.expirationDate = work.expirationDate;
  caller.expirationLevel = work.expirationLevel;
  caller.netmailCredit = work.netmailCredit;
  constexpr uint32_t kSwitches =
      TEMPLATE_HIDDEN | TEMPLATE_NO_KILL | TEMPLATE_IGNORE_DL | TEMPLATE_ATTENTION | TEMPLATE_NOT_IN_TOPS;
  // Takes just the five switches from the copy and keeps the caller's other bits: a hiding
  // template sets the hidden bit and leaves the ANSI bit as it was.
  caller.attributes = (caller.attributes & ~kSwitches) | (work.attributes & kSwitches);
  return 1;
}

int SendValidationMessage(int index) {
  BoxQuestions questions;
  // A posting the host refuses can still give 1, so the result does not prove that a message was
  // stored.
  return SendValidationMessage(index, HostCallerRecord().name, questions) ? 1 : 0;
}

namespace {
// Closes the run's windows, the last opened first (the help window over the others), also
// when the session ends inside the run, so that the next run finds them closed and the local
// screen without a trace of them.
struct PickWindowsCloser {
  ~PickWindowsCloser() {
    uikit::ScreenBatch batch;
    HelpWindow().close();
    PickWindow().close();
    SummaryWindow().close();
    AboutWindow().close();
  }
};
}  // namespace

bool PickTemplate() {
  // Declared before any window opens, so its destructor covers every way out of the function.
  PickWindowsCloser closer;
  bool posted = false;
  ShowAboutWindow();
  ShowTemplateSummary(-1);
  ShowStatusText("Press [F1] for help");
  Window& pick = PickWindow();
  {
    uikit::ScreenBatch batch;
    pick.open();
    pick.setTitle(" Templates ", kPickTitle);
  }
  uikit::PickList& list = TemplatePickList();
  // The static list would otherwise start where the previous run left its bar.
  list.setCurrent(0);
  for (;;) {
    const int outcome = list.run();
    if (outcome == uikit::kPickEscape) break;
    if (outcome >= 0) {
      // The order matters: an unusable entry asks nothing, and a declined validation never reaches
      // the message question. posted is only ever set, so one message makes the whole run true.
      if (TemplateUsable(outcome) && ValidateCaller(outcome) == 1 && SendValidationMessage(outcome) == 1) posted = true;
      continue;
    }
    switch (list.exitKey()) {
      case HOST_KEY_F1: ShowHelpWindow(); break;
      case HOST_KEY_F10: ShowUserWindow(); break;
      case HOST_KEY_DEL: ClearCallerLimits(); break;
      default: break;
    }
  }
  return posted;
}
