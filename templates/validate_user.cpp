/*
 * Has the operator pick a template, applies it to the user record and then goes on to the
 * validation message. Leaving the list, or declining when ConfirmValidate is set, returns before
 * the record is touched. One PromptQuestions object serves both later steps, which put their
 * yes/no questions through it.
 */
#include "templates/validate_user.h"

#include "common/console.h"
#include "common/settings.h"
#include "host/host.h"
#include "templates/template_list.h"
#include "templates/validation.h"

namespace {

#define YES_NO "\x07[\x02Y\x07/\x02n\x07]"

// Each question has the prompt rows to itself.
bool ask(const char* line22, const char* line23) {
  ClearRows(21, 24);
  PrintCentred(22, "%s", line22);
  if (line23) PrintCentred(23, "%s", line23);
  return HostAskYesNo(1) == 1;
}

class PromptQuestions : public ValidationQuestions {
 public:
  bool overwriteExpiration() override {
    return ask("\x07This user already has an expiration date and level.", "\007Do you want to overwrite it? " YES_NO);
  }
  bool clearExpiration() override {
    return ask("\x07This template has no expiration date and level.",
               "\007Do you want to clear the user's expiration? " YES_NO);
  }
  bool sendMessage() override { return ask("\007Do you want to send the validation message? " YES_NO, nullptr); }
};

}  // namespace

void validateUser(UserRecord& record, TemplateStore& store) {
  const int i = showTemplateList(store, TemplateListMode::validation);
  if (i == -1) return;
  // The list leaves other templates in work, so the chosen one must be copied in again. t refers
  // to that copy, and another select would change it.
  select(store, i);
  const ValidateTemplate& t = store.work;

  if (gSettings.ConfirmValidate) {
    char name[sizeof t.name];
    TemplateNameText(t, name);
    ClearRows(21, 24);
    PrintCentred(22, "\007Do you want to validate the user with the \x02%s\x07 template? " YES_NO, name);
    if (HostAskYesNo(1) != 1) return;
  }
  PromptQuestions questions;
  ApplyTemplate(t, record, HostVariables().today, questions);
  SendValidationMessage(i, record.name, questions);
}
