#include "bbshost/store/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "bbshost/store/user_index_file.h"
#include "host/file_formats.h"

namespace {

// The register a bit at a time, as the formats describe it.
uint32_t BitwiseRegister(uint32_t reg, std::string_view bytes) {
  for (char c : bytes) {
    reg ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
  }
  return reg;
}

std::string Noise(size_t size) {
  std::string text;
  uint32_t seed = 4711;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>(seed >> 16);
  }
  return text;
}

// The register carried from one piece to the next is the register of the pieces together,
// whatever the cut; from another start it is that start's register.
TEST(Crc32, RegistersChainAndStartWhereTheyAreTold) {
  const std::string text = Noise(600);
  EXPECT_EQ(bbshost::Crc32Register(bbshost::kCrc32Start, "123456789", 9), 0x340BC6D9u);
  EXPECT_EQ(bbshost::Crc32Register(0x12345678u, "", 0), 0x12345678u);
  EXPECT_EQ(bbshost::Crc32Register(0x12345678u, text.data(), text.size()), BitwiseRegister(0x12345678u, text));
  for (size_t cut = 0; cut <= text.size(); cut += 37) {
    const uint32_t first = bbshost::Crc32Register(bbshost::kCrc32Start, text.data(), cut);
    ASSERT_EQ(bbshost::Crc32Register(first, text.data() + cut, text.size() - cut),
              BitwiseRegister(bbshost::kCrc32Start, text))
        << cut;
  }
  EXPECT_EQ(bbshost::Crc32(text), BitwiseRegister(bbshost::kCrc32Start, text) ^ 0xFFFFFFFFu);
}

// The fast CRC folds many bytes a step, with a head and a tail of other widths: every length
// up to a few blocks of folding, from every start within 16 bytes, is the bitwise register.
TEST(Crc32, EveryLengthFromEveryAlignmentIsTheBitwiseRegister) {
  const std::string text = Noise(2600 + 16);
  for (size_t start = 0; start < 16; ++start) {
    uint32_t bitwise = 0x89ABCDEFu;
    for (size_t length = 0; start + length <= text.size(); ++length) {
      ASSERT_EQ(bbshost::Crc32Register(0x89ABCDEFu, text.data() + start, length), bitwise)
          << "from " << start << ", " << length << " bytes";
      if (start + length < text.size()) bitwise = BitwiseRegister(bitwise, text.substr(start + length, 1));
    }
  }
}

// The host's checksum of UsersIdx.Bbs is the one the user editor computes from the shared
// header, for every kind of name: the editor finds by it what the host indexed.
TEST(UserNameChecksum, IsTheEditorsChecksum) {
  struct Case {
    const char* name;
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"one letter", "a"},
      {"mixed case", "Sysop Sam"},
      {"upper case", "SYSOP SAM"},
      {"digits and signs", "R2-D2 & Co. {x}"},
      {"bytes above ASCII", "J\x94rg M\x81ller \xE9\xFF"},
      {"34 letters", std::string(34, 'q')},
      {"35 letters, the longest", std::string(35, 'Q')},
      {"longer than a name", std::string(40, 'z') + "tail"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(bbshost::UserNameChecksum(c.text.c_str()), UserIndexChecksum(c.text.c_str())) << c.name;
  EXPECT_EQ(bbshost::UserNameChecksum("Sysop Sam"), bbshost::UserNameChecksum("sysop sax"))
      << "the last letter is left out and a..z fold";
  EXPECT_NE(bbshost::UserNameChecksum("Sysop Sam"), bbshost::UserNameChecksum("Sysop Tam"));
}

}  // namespace
