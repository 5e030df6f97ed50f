#include "bbshost/term/theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace bbshost {
namespace {

// The configuration page lists the default attribute of every colour code; a sysop picks
// replacements from it, so it must be the table the host really starts with.
TEST(ColourThemeTest, DefaultsAreTheOnesTheManualLists) {
  std::ifstream page(SOURCE_DIR "/packaging/bbshost.cfg.5.in");
  ASSERT_TRUE(page) << "cannot read the configuration page";
  std::map<int, int> listed;
  std::string line;
  while (std::getline(page, line)) {
    unsigned code = 0, attr = 0;
    if (std::sscanf(line.c_str(), "0x%x 0x%x", &code, &attr) == 2 && line.size() > 12) listed[code] = attr;
  }
  const ColourTheme theme;
  int codes = 0;
  for (int code = 0; code < 32; ++code) {
    if (!ColourTheme::isColourCode(static_cast<uint8_t>(code))) continue;
    ++codes;
    ASSERT_TRUE(listed.count(code)) << "code 0x" << std::hex << code << " is not in the table";
    EXPECT_EQ(listed[code], theme.attrOf(static_cast<uint8_t>(code))) << "code 0x" << std::hex << code;
  }
  EXPECT_EQ(static_cast<int>(listed.size()), codes) << "the table lists a code the host does not have";
}

}  // namespace
}  // namespace bbshost
