// Reaching a template other than by paging: the list window of sixteen with selection letters,
// the search by name with the host's tolerant comparison, and the goto prompt.
#pragma once

#include <cstdint>

#include "templates/template_store.h"

enum class TemplateListMode { editor, validation };

// The search text and where the last search stopped; they last for the module's whole run.
struct TemplateSearchState {
  char templateSearchText[17] = "";
  int lastFoundTemplate = -1;  // -1: no search has run
};
extern TemplateSearchState gTemplateSearch;

// The chosen template's index, -1 when the operator left the list. In validation mode only
// templates in use and not marked deleted can be chosen. Leaves other templates in work.
int showTemplateList(TemplateStore& store, TemplateListMode mode);
// newSearch asks for the text first; otherwise searches on after the template on screen.
// The index found or -1. Leaves other templates in work.
int findTemplate(TemplateStore& store, bool newSearch);
// The index of the typed number 1..64, -1 for anything else.
int askTemplateNumber();
