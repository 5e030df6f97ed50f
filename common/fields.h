// Field editors for text, numbers and flag sets, and the search-rate prompt.
#pragma once

#include <cstdint>

// Flag k (1 to 32) is named by the k-th letter of this and is bit 32 - k.
inline constexpr char kFlagNames[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

bool FlagIsSet(uint32_t flags, int k);
void SetFlag(uint32_t& flags, int k);
void ClearFlag(uint32_t& flags, int k);
// The letter of each set flag, "-" for the others, held by value.
struct FlagString {
  char text[33];
  const char* c_str() const { return text; }
};
FlagString FlagLetters(uint32_t flags);

// column: the field's marker, one left of its value. The result is valid until the next call.
const char* EditTextField(const char* current, const char* label, int column, int row, int maxLength);
uint16_t EditNumberField(uint16_t current, const char* label, int column, int row, int maxLength);
// Enter keeps the toggled flags, Esc the flags as they were.
uint32_t EditFlags(uint32_t flags);
void AskFuzzySearchRate();
