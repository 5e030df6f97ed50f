#include "bbshost/users/record_words.h"

#include <cstring>

#include "host/user_record.h"

namespace bbshost::users {

uint32_t FlagBit(int k) { return 1u << (kFlagCount - k); }

namespace {
void AppendFlagLetters(std::string& out, uint32_t flags) {
  for (int k = 1; k <= kFlagCount; ++k)
    if (flags & FlagBit(k)) out += kFlagLetters[k - 1];
}
}  // namespace

// The letters of the set flags ("ACZ1").
std::string SetFlagLetters(uint32_t flags) {
  std::string s;
  AppendFlagLetters(s, flags);
  return s;
}

// All 32 places, "-" for a flag not set, as the editor's flag line.
std::string FlagLine(uint32_t flags) {
  std::string s;
  for (int k = 1; k <= kFlagCount; ++k) s += (flags & FlagBit(k)) ? kFlagLetters[k - 1] : '-';
  return s;
}

// The bits named by letters (A-Z in either case, 1-6); nullopt for any other character.
std::optional<uint32_t> FlagsOfLetters(const std::string& letters) {
  uint32_t bits = 0;
  for (char c : letters) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const char* at = u ? std::strchr(kFlagLetters, u) : nullptr;
    if (!at) return std::nullopt;
    bits |= FlagBit(static_cast<int>(at - kFlagLetters) + 1);
  }
  return bits;
}

const char* LogLevelWord(uint16_t logLevel) {
  static const char* const kWords[] = {"FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"};
  return logLevel < 4 ? kWords[logLevel] : nullptr;
}

std::string LogLevelText(uint16_t logLevel) {
  const char* word = LogLevelWord(logLevel);
  return word ? word : "level " + std::to_string(logLevel);
}

// The words of the attribute bits; the AVATAR mode as one word; bits without a name as "bit n".
std::vector<std::string> AttributeWords(uint32_t attributes) {
  static const struct {
    uint32_t bit;
    const char* word;
  } kBits[] = {
      {USER_ATTR_DELETED, "Deleted"},         {USER_ATTR_ANSI, "ANSI"},
      {USER_ATTR_MORE_PROMPT, "MorePrompt"},  {USER_ATTR_CLEAR_SCREEN, "ClearScreen"},
      {USER_ATTR_STACKING, "Stacking"},       {USER_ATTR_NO_IBM, "NoIBM"},
      {USER_ATTR_EDITOR, "FullScreenEditor"}, {USER_ATTR_NO_KILL, "NoKill"},
      {USER_ATTR_IGNORE_DL, "IgnoreDL"},      {USER_ATTR_ATTENTION, "Attention"},
      {USER_ATTR_NOT_IN_TOPS, "NotInTops"},   {USER_ATTR_HIDDEN, "Hidden"},
  };
  std::vector<std::string> words;
  uint32_t known = USER_ATTR_AVATAR_MODE;
  for (const auto& b : kBits) {
    known |= b.bit;
    if (attributes & b.bit) words.push_back(b.word);
  }
  switch (attributes & USER_ATTR_AVATAR_MODE) {
    case USER_AVATAR_AVT0: words.push_back("Avatar"); break;
    case USER_AVATAR_AVT0PLUS: words.push_back("Avt/0+"); break;
    case USER_AVATAR_UNKNOWN: words.push_back("AvatarUnknown"); break;
    default: break;
  }
  for (int bit = 0; bit < 32; ++bit)
    if ((attributes & ~known) & (1u << bit)) words.push_back("bit" + std::to_string(bit));
  return words;
}

}  // namespace bbshost::users
