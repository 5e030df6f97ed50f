// The template editor: a box over the user editor's screen in which the operator pages
// through the 64 validate templates, edits one, marks templates deleted, packs, searches and
// picks from the list. Both of its modes redraw lazily from a TemplateRedrawSet.
#pragma once

#include <cstdint>

#include "common/user_fields.h"
#include "templates/template_store.h"

enum TemplateRedrawSet : uint16_t {
  kTemplateBoxClear = 0x001,
  kTemplateBoxFrame = 0x002,
  kTemplateCounter = 0x004,
  kTemplateChangedMark = 0x008,
  kTemplateDeletedMark = 0x010,
  kTemplateLabels = 0x020,  // drawn only together with kTemplateValues
  kTemplateValues = 0x040,
  kTemplateEditMenu = 0x200,
  kTemplateMainMenu = 0x400,
  kTemplateBox = 0x07F,
};

// Fields of the box in cursor order.
enum TemplateFieldIndex : int {
  kTemplateFieldName,
  kTemplateFieldLevel,
  kTemplateFieldExpirationLevel,
  kTemplateFieldSubscribe,
  kTemplateFieldLogLevel,
  kTemplateFieldNetmail,
  kTemplateFieldFlagsOn,
  kTemplateFieldFlagsOff,
  kTemplateFieldHidden,
  kTemplateFieldAttention,
  kTemplateFieldNoKill,
  kTemplateFieldInTops,
  kTemplateFieldIgnoreDl,
  kTemplateFieldCount
};

// The kinds are the user record's (common/user_fields.h): a template's fields are the ones it
// gives a user.
struct TemplateField {
  const char* label;
  const char* dots;  // after the label, up to and with the colon
  int16_t labelColumn;
  int16_t labelRow;
  int16_t column;  // where the edit mark goes; the value starts one column to the right
  int16_t row;
  int16_t width;
  FieldKind kind;
  uint16_t offset;  // of the value in ValidateTemplate
  uint32_t mask;    // the attributes bit of a Yes/No field; 0 for the other kinds
};
extern const TemplateField kTemplateFields[kTemplateFieldCount];

// Opens over the screen setBackground named. Returns on "Q" or Esc, or when titleScreen (key
// "?", the module's title screen) finds the terminal unable to show the editor.
void runTemplateEditor(TemplateStore& store, bool (*titleScreen)());
// Changes work only; confirmTemplateSave settles it.
void editTemplateFields(TemplateStore& store);
// True when an input prompt was used.
bool editTemplateField(TemplateStore& store, int field);
bool setTemplateYesNo(TemplateStore& store, int field, bool yes);
bool toggleTemplateField(TemplateStore& store, int field);
// false when the operator threw the changes away.
bool confirmTemplateSave(TemplateStore& store);
void drawTemplateBox(TemplateStore& store, uint16_t set);
void drawTemplateField(TemplateStore& store, int field, bool blankFirst);
