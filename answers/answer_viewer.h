// The answers viewer of key "A": the questionnaire answers of the user being edited, one
// answer record at a time, and the list of all of that user's answer records.
#pragma once

#include "answers/answer_store.h"
#include "host/user_record.h"

// The answers of the user of that record. True when the viewer ran and drew its own screen
// (the editor then repaints all of its screen); false when the lookup failed and only the
// prompt rows were used.
bool runAnswerViewer(const UserRecord& user, AnswerStore& store = gAnswerStore);
// The chosen answer record (0 = "A"), or -1 when the operator went back.
int showAnswerList(AnswerStore& store = gAnswerStore);
