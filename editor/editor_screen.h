// The user editor's screen: a framed form of 39 fields in two columns, the right column in
// two pages, a header, the CHANGED and DELETED marks and a menu on rows 21 to 24.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/user_fields.h"
#include "editor/user_editor.h"

// The fields of a page in cursor order: the common ones, then the page's own.
struct FieldList {
  const int8_t* fields;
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

// A menu line kept as the operator reads it; its colours follow from the characters: keys in
// brackets (code 2, the brackets 7), "<C>" (2 in 4), the Tab symbol, the punctuation given
// (7) and words (6). The empty key box "[ ]" is an accent of its own.
void PrintMenuLine(int row, const char* plain, const char* punctuation);
// A menu on rows 21 to 24 after clearing them, or the hint that "*" shows it when the
// ShowCommandLine setting is off.
void DrawMenu(const char* const* lines, int count, const char* punctuation);

// The attributes bit a Yes/No field shows (the In Tops field shows it inverted); 0 for a
// field that is not one.
uint32_t attributeMask(int field);
// The RedrawSet group whose values include the field.
uint16_t fieldGroup(int field);
