// The user editor's screen: a framed form of 39 fields in two columns, the right column in
// two pages, a header, the CHANGED and DELETED marks and a menu on rows 21 to 24.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/user_fields.h"
#include "editor/user_editor.h"

// The fields of a page in cursor order: the common ones, then the page's own.
struct FieldList {
  const uint8_t* fields;
  int count;
};
FieldList pageFields(int page);

// Draws the parts of set (RedrawSet bits). After kRedrawClear values are not blanked first.
void drawScreen(UserEditor& editor, uint16_t set);
// One value, in colour 7 unless it carries its own colour.
void drawField(UserEditor& editor, int field, bool blankFirst);
// Blanks the whole area the field's value may cover, before a prompt types into it.
void blankField(const UserEditor& editor, int field);
// Everything of a mode: the base parts, the page's group and menu (kRedrawMainMenu or
// kRedrawEditMenu).
uint16_t wholeScreen(const UserEditor& editor, uint16_t menu);

// The attributes bit a Yes/No field shows (the In Tops field shows it inverted); 0 for a
// field that is not one.
uint32_t attributeMask(int field);
// The RedrawSet group whose values include the field.
uint16_t fieldGroup(int field);
