// The field-edit mode of a form of fields: an edit mark on one field at a time, moved with the
// keypad keys, and the keys that change the field under it, which the form carries out.
#pragma once

#include <cstdint>

// What a key did to the form, for the mark.
enum class FormStep {
  stay,       // the mark stays on its field
  advance,    // on to the next field, from the last to the first
  newFields,  // the form shows other fields now: the mark leaves its place for the first
};

// What a key spoiled, for the form to draw again.
enum class FormPart {
  menu,  // the menu rows
  all,   // the whole screen the form stands on, its menu included
};

// Where a field's edit mark goes; the value starts one column to the right.
struct FieldMark {
  int column;
  int row;
};

// The keys mark the parts of the screen they spoiled in pending, bits of the form's own set of
// parts; the loop draws them before it waits for the next key.
class FieldForm {
 public:
  // parts: those drawn first; clear: the part that clears the screen, and the mark with it.
  FieldForm(uint16_t parts, uint16_t clear) : pending(parts), clear_(clear) {}
  virtual ~FieldForm() = default;
  // The fields in cursor order: how many, and where the c-th one's mark goes.
  virtual int fieldCount() const = 0;
  virtual FieldMark mark(int c) const = 0;
  // The host's text screen that explains the c-th field (LevelTextFile, FlagTextFile), or
  // nullptr for a field without one.
  virtual const char* helpScreen(int c) const = 0;
  // Marks part to be drawn again.
  virtual void spoil(FormPart part) = 0;
  virtual void draw(uint16_t parts) = 0;
  // A key on the c-th field: any but those RunFieldForm takes itself.
  virtual FormStep command(int key, int c) = 0;

  uint16_t clearPart() const { return clear_; }

  uint16_t pending;  // drawn before the next key

 private:
  uint16_t clear_;
};

// Draws, then waits on row 24 for one of keys, until "Q" or Esc takes the mark off and ends
// it. 8 and 2 move the mark to the field before and after (round from one end to the other),
// 4 to the first field on its row and 6 to the next one to its right (the boundary signal
// where there is none), 7 to the first field (the signal when it is there), 1 to the last.
// "*" switches the menu on or off, "R" draws everything again, "?" shows the field's help
// screen (the signal for a field without one).
void RunFieldForm(FieldForm& form, const char* keys);

// The menu of field-edit mode on rows 21 to 24, the same in every editor.
void DrawFieldFormMenu();
