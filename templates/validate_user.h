// "V" in the user editor: pick a template from the list and apply it to the record being
// edited, asking on the prompt rows.
#pragma once

#include "host/user_record.h"
#include "templates/template_store.h"

// Changes record in memory only; the caller writes it back and repaints the whole screen.
void validateUser(UserRecord& record, TemplateStore& store);
