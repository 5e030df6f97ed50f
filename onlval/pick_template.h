// The template pick window: the 64 templates in a list beside the summary of the one under the
// bar, applying one to the caller on line, clearing the caller's limits for today, help and the
// caller's record; the questions asked in a box of their own on the local screen.
#pragma once

#include "uikit/choice_menu.h"
#include "uikit/pick_list.h"

// The two answers of a question: the first item answers 1, the second 0.
struct ChoicePair {
  uikit::ChoiceItem items[2];
};
extern const ChoicePair PlainChoices;
extern const ChoicePair MoodChoices;

// The long-lived pick window and its list, made when the module is loaded.
uikit::Window& PickWindow();
uikit::PickList& TemplatePickList();

// Runs the pick window until Esc; true when a validation message was posted meanwhile.
bool PickTemplate();
// The list line of template index at a screen cell.
void FormatTemplateItem(int index, int column, int row);
// Two lines of question and the pair's answers: 1 for the first, 0 for the second, -1 on Esc.
int AskChoice(const char* line1, const char* line2, const ChoicePair& pair);
// Applies TemplateTable[index] to the caller's record: 1 when applied, 0 when the operator
// declined (ConfirmValidate on).
int ValidateCaller(int index);
// Posts the template's validation message to the caller: 1 when handed to the host.
int SendValidationMessage(int index);
// The status text on the screen's bottom row.
void ShowStatusText(const char* text);
