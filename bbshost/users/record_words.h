// The record's coded fields as the sysop reads and types them: flags as letters (as the user
// editor shows them), log levels and attribute bits as words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bbshost::users {

// Flag k (1 to 32) is named by the k-th character and is bit 32 - k, as the editor shows them.
inline constexpr char kFlagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
inline constexpr int kFlagCount = 32;
uint32_t FlagBit(int k);
// The letters of the set flags ("ACZ1").
std::string SetFlagLetters(uint32_t flags);
// All 32 places, "-" for a flag not set, as the editor's flag line.
std::string FlagLine(uint32_t flags);
// The bits named by letters (A-Z in either case, 1-6); nullopt for any other character.
std::optional<uint32_t> FlagsOfLetters(const std::string& letters);

// FRIEND, NORMAL, SUSPICIOUS, DANGEROUS; nullptr above 3.
const char* LogLevelWord(uint16_t logLevel);
std::string LogLevelText(uint16_t logLevel);
// The words of the attribute bits; the AVATAR mode as one word; bits without a name as "bit n".
std::vector<std::string> AttributeWords(uint32_t attributes);

}  // namespace bbshost::users
