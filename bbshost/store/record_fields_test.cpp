#include "bbshost/store/record_fields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bbshost {
namespace {

// Every byte of the record is in one field, in order; no name or label twice.
TEST(RecordFieldsTest, TheTableCoversTheRecordInOrder) {
  size_t next = 0;
  std::set<std::string> names, labels;
  for (const UserField& f : UserFields()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset, next);
    EXPECT_GT(f.size, 0u);
    next = f.offset + f.size;
    EXPECT_TRUE(names.insert(f.name).second);
    EXPECT_TRUE(labels.insert(f.label).second);
    EXPECT_EQ(UserFieldNamed(f.name), &f);
  }
  EXPECT_EQ(next, sizeof(UserRecord));
  EXPECT_EQ(UserFieldNamed("nosuch"), nullptr);
}

// What the columns say of a field agree with each other, and with what the history and the
// merge take for granted.
TEST(RecordFieldsTest, EachFieldsColumnsAgree) {
  int unkept = 0;
  for (const UserField& f : UserFields()) {
    SCOPED_TRACE(f.name);
    // The reserved bytes merge byte by byte and are never typed; the bit sets merge by bits.
    EXPECT_EQ(f.type == UserField::kReservedField, f.kind == UserField::kBytes);
    EXPECT_EQ(f.type == UserField::kReservedField, !f.settable());
    EXPECT_EQ(f.type == UserField::kFlagsField || f.type == UserField::kAttributesField, f.kind == UserField::kBits);
    // How the history writes a value follows from what it means.
    switch (f.type) {
      case UserField::kTextField:
      case UserField::kPasswordField: EXPECT_EQ(f.value, UserField::kText); break;
      case UserField::kNumberField:
      case UserField::kLogLevelField:
        EXPECT_TRUE(f.value == UserField::kUnsigned || f.value == UserField::kSigned);
        break;
      case UserField::kDateField:
      case UserField::kExpirationField: EXPECT_EQ(f.value, UserField::kDate); break;
      case UserField::kTimeField: EXPECT_EQ(f.value, UserField::kTime); break;
      case UserField::kFlagsField:
      case UserField::kAttributesField: EXPECT_EQ(f.value, UserField::kHex); break;
      case UserField::kReservedField: EXPECT_EQ(f.value, UserField::kRaw); break;
    }
    EXPECT_TRUE(f.shown());
    // The history keeps every value but the password's (its lines say "password: changed").
    if (!f.kept()) {
      ++unkept;
      EXPECT_EQ(f.type, UserField::kPasswordField);
      EXPECT_EQ(f.offset, offsetof(UserRecord, password));
    }
  }
  EXPECT_EQ(unkept, 1);
}

// The rows of the markdown table that follows heading in text: the cells of each row.
std::vector<std::vector<std::string>> TableAfter(const std::string& text, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  const size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  std::istringstream lines(text.substr(at + heading.size() + 2));
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '|') {
      if (inTable) break;
      continue;
    }
    inTable = true;
    std::vector<std::string> cells;
    std::string rest = line.substr(2);
    for (size_t bar; (bar = rest.find(" | ")) != std::string::npos; rest = rest.substr(bar + 3))
      cells.push_back(rest.substr(0, bar));
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == " |") rest.resize(rest.size() - 2);
    cells.push_back(rest);
    rows.push_back(cells);
  }
  if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);  // the header and its rule
  return rows;
}

// The `names` in backquotes in a cell, in order.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

std::string UsersJsonPage() {
  std::ifstream in(SOURCE_DIR "/docs/users-json.md");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// docs/users-json.md names every field `users show` writes, each in the row of its kind of
// value, and no field the table has not.
TEST(RecordFieldsTest, TheUsersJsonPageListsEveryShownFieldByItsKind) {
  const std::string page = UsersJsonPage();
  ASSERT_FALSE(page.empty()) << "docs/users-json.md cannot be read";
  // What the page's row says a value is, for each kind of field.
  const std::map<UserField::Type, std::string> kRowOf = {
      {UserField::kTextField, "string;"},
      {UserField::kPasswordField, "string;"},
      {UserField::kNumberField, "number"},
      {UserField::kDateField, "date string or `null`"},
      {UserField::kExpirationField, "date string or `null`"},
      {UserField::kTimeField, "`\"HH:MM:SS\"`"},
      {UserField::kFlagsField, "string of the letters set"},
      {UserField::kAttributesField, "array of words"},
      {UserField::kLogLevelField, "`\"FRIEND\"`"},
      {UserField::kReservedField, "the host's reserved bytes"},
  };
  std::map<std::string, std::string> rowOfKey;
  for (const auto& row : TableAfter(page, "## `show --format json`")) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    for (const std::string& key : Quoted(row[0])) {
      EXPECT_TRUE(rowOfKey.emplace(key, row[1]).second) << key << " is in two rows";
      EXPECT_NE(UserFieldNamed(key), nullptr) << "the page names a field the record has not: " << key;
    }
  }
  for (const UserField& f : UserFields()) {
    if (!f.shown()) continue;
    SCOPED_TRACE(f.name);
    auto it = rowOfKey.find(f.name);
    ASSERT_NE(it, rowOfKey.end()) << "docs/users-json.md does not name " << f.name;
    EXPECT_EQ(it->second.rfind(kRowOf.at(f.type), 0), 0u) << it->second;
  }
}

// The page's values for `users set`: the texts and their lengths, the numbers' ranges.
TEST(RecordFieldsTest, TheUsersJsonPageGivesTheSetLimitsOfTheTable) {
  const std::vector<std::vector<std::string>> rows =
      TableAfter(UsersJsonPage(), "## `set`, `delete`, `undelete`, `revert`");
  ASSERT_GE(rows.size(), 2u);
  // "texts (`name`, ...) | at most the editor's length (35, 15, ... characters)".
  const std::vector<std::string>& texts = rows[0];
  ASSERT_EQ(texts[0].rfind("texts (", 0), 0u) << texts[0];
  std::vector<std::string> named = Quoted(texts[0]), expected;
  std::string lengths;
  for (const UserField& f : UserFields()) {
    if (!f.settable() || (f.type != UserField::kTextField && f.type != UserField::kPasswordField)) continue;
    expected.push_back(f.name);
    lengths += (lengths.empty() ? "" : ", ") + std::to_string(f.size - 1);
  }
  EXPECT_EQ(named, expected);
  EXPECT_NE(texts[1].find("at most the editor's length (" + lengths + " characters)"), std::string::npos) << texts[1];

  // "16-bit counters and levels | 0 to 65535; `a`, `b` -32768 to 32767; `c` 0 to 4294967295".
  const std::vector<std::string>& numbers = rows[1];
  ASSERT_EQ(numbers[0], "16-bit counters and levels");
  std::string signedNames, wideNames;
  for (const UserField& f : UserFields()) {
    if (f.type != UserField::kNumberField) continue;
    if (f.value == UserField::kSigned) {
      EXPECT_EQ(f.size, 2u) << f.name;
      signedNames += (signedNames.empty() ? "`" : ", `") + std::string(f.name) + "`";
    } else if (f.size != 2) {
      EXPECT_EQ(f.size, 4u) << f.name;
      wideNames += (wideNames.empty() ? "`" : ", `") + std::string(f.name) + "`";
    }
  }
  EXPECT_EQ(numbers[1], "0 to 65535; " + signedNames + " -32768 to 32767; " + wideNames + " 0 to 4294967295");
}

}  // namespace
}  // namespace bbshost
