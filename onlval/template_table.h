// The validator's copy of the 64 validate templates that the user editor keeps in KALDERUS.TPL,
// and the words for a log level as its windows show them.
#pragma once

#include <cstdint>

#include "host/file_formats.h"

// Entry i is the template the operator sees as number i + 1; read again at every run.
extern ValidateTemplate TemplateTable[TEMPLATE_COUNT];

// Each ten characters wide, for log levels 0 to 3.
extern const char* const LogLevelNames[4];
// The text of LogLevelNames for a log level, or a ten-character mark for one above 3.
const char* LogLevelText(uint16_t logLevel);

// Reads the template file's records into TemplateTable; false when it cannot be opened (or
// is no regular file). A short file fills only the whole records it holds: the others keep
// what they held. Nothing past the 64 records is read.
bool LoadTemplateTable();

// An entry the operator can apply: saved from the template editor and not deleted.
bool TemplateUsable(int index);
