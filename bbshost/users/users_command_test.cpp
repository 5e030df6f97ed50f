/*
 * Runs the users commands in process through RunUsersCommand and checks exit codes, output text
 * and reasons against small user files written for each test. A test fills a user file and its
 * index, sets locale and configuration, runs a command and compares what it wrote with literal
 * lines or with the conversion functions called directly. The fixture holds the locale and adds
 * --dir for list, find and show; tests that need emit, or the lack of --dir, call RunUsersCommand
 * themselves. Record numbers in the expectations are places in the vector given to board(),
 * counted from 1, so the order of users matters. Locale and configuration are read at the time of
 * a run, so both must be set before the command is called.
 */
#include "bbshost/users/users_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/app/sysop_text.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/records.h"
#include "bbshost/users/user_lines.h"
#include "tests/hang_guard.h"
#include "tests/harness.h"
#include "tests/scoped_locale.h"
#include "tests/users_records.h"

namespace {

using bbshost::RunUsersCommand;

using namespace users_test;

// Shared ground of the command tests. locale_ is a member, so it is in force before SetUp runs and
// until the fixture is destroyed; a test wanting another terminal declares its own ScopedLocale in
// an inner scope.
class UsersCommandTest : public ModuleTest {
 protected:
  // The tables and texts are for a UTF-8 terminal unless a test says otherwise.
  ScopedLocale locale_{"C.UTF-8"};
  // Day first is the order the expected tables rely on: 02-01-26 is 2 January 2026. A test that
  // rewrites this configuration changes both how dates are printed and how --since reads them.
  void SetUp() override { writeFile("BBSHOST.CFG", "DateOrder DMY\n"); }

  // Runs one command with the whole output gathered in the result, since no emit is passed.
  // Commands other than list, find and show get no --dir here, so a test of history or revert has
  // to pass it itself.
  Result users(std::vector<std::string> args) {
    // --dir goes after the command word, as a sysop types it.
    if (!args.empty() && (args[0] == "list" || args[0] == "find" || args[0] == "show")) {
      // Both inserts go to the same place, so the value goes in first and the option second:
      // {"list", "--deleted"} becomes list --dir DIR --deleted.
      args.insert(args.begin() + 1, dir);
      args.insert(args.begin() + 1, "--dir");
    }
    Result r;
    // Today() is the fixed time the expectations are built on; with the real clock the --expiring
    // cases would change from day to day.
    r.code = RunUsersCommand(args, r.out, r.err, Today());
    return r;
  }

  // Writes the records and then an index made from that very file, so the two agree when a test
  // starts. The index has to come second because it is read out of the user file. An ASSERT here
  // ends only this helper, not the test that called it.
  void board(const std::vector<UserRecord>& records) {
    writeUsers(records);
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  }

  // The four users of the filter tests.
  void fourUsers() {
    // Dates are day, month and years since 1900, so {20, 12, 126} is 20 December 2026. Flags count
    // from 1: 1 to 26 are A to Z and 27 to 32 are the digits 1 to 6, which makes Flag(27) the
    // digit 1.
    UserRecord sam = Blank("Sam Sysop");
    sam.level = 100;
    sam.flags = Flag(1) | Flag(2) | Flag(27);  // A B 1
    sam.lastCallDate = {20, 12, 126};
    Put(sam.city, "Utrecht");
    UserRecord nina = Blank("Nina Newcomer");
    nina.level = 5;
    nina.lastCallDate = {22, 12, 126};
    nina.expirationDate = {30, 12, 126};
    UserRecord olga = Blank("Olga Keller");
    olga.level = 50;
    olga.flags = Flag(1);
    olga.attributes = USER_ATTR_DELETED;
    olga.lastCallDate = {17, 5, 125};
    olga.expirationDate = {1, 3, 127};
    UserRecord dirk = Blank("Dirk Moreau");
    dirk.level = 10;
    dirk.flags = Flag(2) | Flag(26) | Flag(32);  // B Z 6
    dirk.expirationDate = {1, 12, 126};          // expired already
    // The order fixes the record numbers that the filter cases name: Sam 1, Nina 2, Olga 3, Dirk
    // 4.
    board({sam, nina, olga, dirk});
  }

  // The record numbers of a table's lines, its header left out.
  static std::vector<int> Records(const std::string& table) {
    // std::stoi skips the leading blanks and stops at the first character that is no digit, so "
    // 2D Comma" gives 2 and the deletion mark does no harm. A line without a number would throw,
    // which also fails the test.
    std::vector<int> numbers;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) numbers.push_back(std::stoi(line));
    return numbers;
  }
};

// Code points in a UTF-8 line.
size_t Columns(const std::string& line) {
  // Counts the bytes that start a character and skips UTF-8 continuation bytes, which have the
  // form 10xxxxxx. An o with diaeresis is C3 B6: C3 counts, B6 does not, so it takes one column.
  // This holds for text whose characters are each one column wide.
  size_t n = 0;
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

TEST_F(UsersCommandTest, ListFilters) {
  fourUsers();
  // The cases sit on the edges of the filters. Both ends of a level range belong to it: 10-50
  // takes Dirk at 10 and Olga at 50. Several flags must all be set, in either letter case, and two
  // filters must both hold: B with 0-99 drops Sam, whose level is 100. Nina's expiration on
  // 30-12-2026 falls within 8 days but not 7, and Dirk's, already past, is not listed. --since
  // includes its own day and leaves out Dirk, who has no last call.
  struct Case {
    std::vector<std::string> options;
    std::vector<int> records;
  } kCases[] = {
      {{}, {1, 2, 3, 4}},
      {{"--level", "10-50"}, {3, 4}},
      {{"--level", "5"}, {2}},
      {{"--level=50-65535"}, {1, 3}},
      {{"--flags", "AB"}, {1}},
      {{"--flags", "a"}, {1, 3}},
      {{"--flags", "z6"}, {4}},
      {{"--flags", "1"}, {1}},
      {{"--flags", "B", "--level", "0-99"}, {4}},
      {{"--deleted"}, {3}},
      {{"--active"}, {1, 2, 4}},
      {{"--expiring", "8"}, {2}},
      {{"--expiring", "7"}, {}},
      {{"--expiring", "100"}, {2, 3}},
      {{"--since", "21-12-2026"}, {2}},
      {{"--since", "2026-12-20"}, {1, 2}},
      {{"--since", "20-12-26"}, {1, 2}},
      {{"--since", "1-1-2025"}, {1, 2, 3}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = users(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole vector is compared, so a record too many, one missing or a wrong order all fail.
    EXPECT_EQ(Records(r.out), c.records) << r.out;
  }
}

TEST_F(UsersCommandTest, SinceFollowsTheConfiguredDateOrder) {
  fourUsers();
  // Replaces the configuration SetUp wrote. With the month first, 12-21-2026 is 21 December, which
  // leaves Nina's call on the 22nd and drops Sam's on the 20th.
  writeFile("BBSHOST.CFG", "DateOrder MDY\n");
  Result r = users({"list", "--since", "12-21-2026"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Records(r.out), std::vector<int>{2});
  // 21 is no month in this order.
  EXPECT_EQ(users({"list", "--since", "21-12-2026"}).code, 2);
  // The same setting governs output: Sam's last call, 20 December, now prints as 12-20-26.
  r = users({"list", "--active"});
  EXPECT_NE(r.out.find("12-20-26"), std::string::npos) << r.out;
}

TEST_F(UsersCommandTest, TableLinesFitEightyColumns) {
  // Fills every column at once: a name and a city longer than their columns, a five-digit level,
  // all 32 flags and the highest year a byte holds, 1900 + 255 = 2155, printed as 55. A list line
  // is then 5 for the number, 1 for the mark, name 22, city 14, level 5, flags 19, date 8 and five
  // blanks between, 79 columns in all.
  UserRecord wide = Blank(std::string(35, 'W'));
  Put(wide.city, std::string(25, 'C'));
  wide.level = 65535;
  wide.flags = 0xFFFFFFFFu;
  wide.lastCallDate = {31, 12, 255};
  wide.attributes = USER_ATTR_DELETED;
  board({wide, Blank("Ann")});
  for (const char* command : {"list", "find"}) {
    SCOPED_TRACE(command);
    // The text WWW matches just the first record, while list prints Ann as well; both outputs hold
    // the wide line the searches below look for.
    Result r = std::string(command) == "list" ? users({"list"}) : users({"find", "WWW"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      EXPECT_LE(Columns(line), 80u) << line;
    }
    // Guards against an empty output, for which the width check would pass without having looked
    // at a single line.
    EXPECT_GE(lines, 2);
    EXPECT_NE(r.out.find("    1D"), std::string::npos) << r.out;
    // 32 flags do not fit in 19 columns, so 18 letters are printed and a plus stands for the rest.
    EXPECT_NE(r.out.find("ABCDEFGHIJKLMNOPQR+"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("31-12-55"), std::string::npos) << r.out;
  }
  // JSON has no column width, so the same record gives its flags in full.
  Result r = users({"list", "--format", "json"});
  EXPECT_NE(r.out.find("\"flags\":\"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456\""), std::string::npos) << r.out;
}

// A line is made by copying where a text is plain ASCII and through the glyph conversion where
// it is not: every kind of text, at and past its column's width, a name of 36 bytes without a
// terminator among them, comes out as the conversion makes it, in the table on a UTF-8 and on
// an 8-bit terminal, in find's table (narrower city) and in CSV.
TEST_F(UsersCommandTest, LinesForEveryKindOfText) {
  // A case's place in the array is its record number, which its expected lines contain, so a new
  // case belongs at the end. An escape is not split at a column's edge: ten bytes 0x9b give five
  // escapes of 4 columns, 20 of 22, and two blanks. Blank cells at the end of a table line are
  // dropped, as with no last call. Dates are printed unchecked: {200, 13, 255} gives 200-13-55.
  // The octal \233 is needed before a b or a digit, which a hex escape would swallow.
  struct Case {
    const char* name;
    const char* city;
    uint16_t level;
    uint32_t flags;
    PackedDate lastCall;
    bool deleted;
    const char* utf8Line;
    const char* eightBitLine;
    const char* csvLine;
  } kCases[] = {
      {"Plain Name",
       "Utrecht",
       20,
       0x0u,
       {2, 1, 126},
       false,
       "    1  Plain Name             Utrecht           20                     02-01-26",
       "    1  Plain Name             Utrecht           20                     02-01-26",
       "1,Plain Name,,Utrecht,20,,2026-01-02,,no"},
      {"Comma, In Name",
       "Den Haag, NL",
       5,
       0x80000001u,
       {31, 12, 126},
       true,
       "    2D Comma, In Name         Den Haag, NL       5 A6                  31-12-26",
       "    2D Comma, In Name         Den Haag, NL       5 A6                  31-12-26",
       "2,\"Comma, In Name\",,\"Den Haag, NL\",5,A6,2026-12-31,,yes"},
      {"Quote \"Q\" Name",
       "",
       65535,
       0xffffffffu,
       {0, 0, 0},
       false,
       "    3  Quote \"Q\" Name                        65535 ABCDEFGHIJKLMNOPQR+",
       "    3  Quote \"Q\" Name                        65535 ABCDEFGHIJKLMNOPQR+",
       "3,\"Quote \"\"Q\"\" Name\",,,65535,ABCDEFGHIJKLMNOPQRSTUVWXYZ123456,,,no"},
      {" Leading Blank",
       " Spaced ",
       0,
       0x0u,
       {200, 13, 255},
       false,
       "    4   Leading Blank          Spaced            0                     200-13-55",
       "    4   Leading Blank          Spaced            0                     200-13-55",
       "4,\" Leading Blank\",,\" Spaced \",0,,2155-13-200,,no"},
      {"Trailing Blank ",
       "Utrecht",
       10,
       0x12345678u,
       {1, 1, 0},
       true,
       "    5D Trailing Blank         Utrecht           10 DGKLNRTVWZ123       01-01-00",
       "    5D Trailing Blank         Utrecht           10 DGKLNRTVWZ123       01-01-00",
       "5,\"Trailing Blank \",,Utrecht,10,DGKLNRTVWZ123,1900-01-01,,yes"},
      {"YYYYYYYYYYYYYYYYYYYYYY",
       "CCCCCCCCCCCCCC",
       1,
       0x0u,
       {0, 0, 0},
       false,
       "    6  YYYYYYYYYYYYYYYYYYYYYY CCCCCCCCCCCCCC     1",
       "    6  YYYYYYYYYYYYYYYYYYYYYY CCCCCCCCCCCCCC     1",
       "6,YYYYYYYYYYYYYYYYYYYYYY,,CCCCCCCCCCCCCC,1,,,,no"},
      {"ZZZZZZZZZZZZZZZZZZZZZZZ",
       "CCCCCCCCCCCCCCCCCCCCCCCCCC",
       2,
       0x0u,
       {0, 0, 0},
       false,
       "    7  ZZZZZZZZZZZZZZZZZZZZZZ CCCCCCCCCCCCCC     2",
       "    7  ZZZZZZZZZZZZZZZZZZZZZZ CCCCCCCCCCCCCC     2",
       "7,ZZZZZZZZZZZZZZZZZZZZZZZ,,CCCCCCCCCCCCCCCCCCCCCCCCCC,2,,,,no"},
      {"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
       "K\x94ln",
       3,
       0x0u,
       {5, 6, 127},
       false,
       "    8  XXXXXXXXXXXXXXXXXXXXXX K\xc3\xb6ln               3                     05-06-27",
       "    8  XXXXXXXXXXXXXXXXXXXXXX K\\x94ln            3                     05-06-27",
       "8,XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX,,K\xc3\xb6ln,3,,2027-06-05,,no"},
      {"Ctl\x01\x1f\x7f Bytes",
       "Cit\x9by",
       4,
       0x0u,
       {0, 0, 0},
       false,
       "    9  Ctl\xe2\x98\xba\xe2\x96\xbc\xe2\x8c\x82 Bytes           Cit\xc2\xa2y              4",
       "    9  Ctl... Bytes           Cit\\x9by           4",
       "9,Ctl\xe2\x98\xba\xe2\x96\xbc\xe2\x8c\x82 Bytes,,Cit\xc2\xa2y,4,,,,no"},
      {"High \x80\x9b\x9f\xa0\xff Bytes",
       "",
       5,
       0x0u,
       {0, 0, 0},
       true,
       "   10D High \xc3\x87\xc2\xa2\xc6\x92\xc3\xa1\xc2\xa0 Bytes                          5",
       "   10D High \\x80\\x9b\\x9f\xa0\xff By                    5",
       "10,High \xc3\x87\xc2\xa2\xc6\x92\xc3\xa1\xc2\xa0 Bytes,,,5,,,,yes"},
      {"\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b",
       "\x9d\x90\x9d\x90\x9d\x90\x9d\x90\x9d\x90\x9d\x90\x9d\x90",
       6,
       0x0u,
       {0, 0, 0},
       false,
       "   11  \xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2             "
       "\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3"
       "\x89     6",
       "   11  \\x9b\\x9b\\x9b\\x9b\\x9b   \\x9d\\x90\\x9d       6",
       "11,\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2\xc2\xa2,,"
       "\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3\x89\xc2\xa5\xc3"
       "\x89,6,,,,no"},
      {"a\233ba\233ba\233ba\233ba\233ba\233ba\233ba\233b",
       "",
       7,
       0x0u,
       {0, 0, 0},
       false,
       "   12  a\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba                    7",
       "   12  a\\x9bba\\x9bba\\x9bba                       7",
       "12,a\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242ba\xc2\242b,,,7,,,,no"},
      {"",
       "",
       8,
       0x0u,
       {0, 0, 0},
       false,
       "   13                                            8",
       "   13                                            8",
       "13,,,,8,,,,no"},
      {"Tab\x09Name",
       "",
       9,
       0x0u,
       {0, 0, 0},
       false,
       "   14  Tab\xe2\x97\x8bName                                  9",
       "   14  Tab.Name                                  9",
       "14,Tab\xe2\x97\x8bName,,,9,,,,no"},
  };
  std::vector<UserRecord> records;
  for (const Case& c : kCases) {
    UserRecord u = Blank("");
    // Every byte of the case, a terminator only where there is room for one.
    std::memcpy(u.name, c.name, std::min(std::strlen(c.name), sizeof u.name));
    // As with the name, a city that fills its field has no terminator, so a reader that looked for
    // one would run on into the next field.
    std::memcpy(u.city, c.city, std::min(std::strlen(c.city), sizeof u.city));
    u.level = c.level;
    // The highest bit is flag A. 0x12345678 begins 0001 0010, so its first set bits are the 4th
    // and the 7th, D and G; carried to the end, it gives DGKLNRTVWZ123.
    u.flags = c.flags;
    u.lastCallDate = c.lastCall;
    u.attributes = c.deleted ? USER_ATTR_DELETED : 0;
    records.push_back(u);
  }
  board(records);
  // Splits a text into lines without their line breaks; a final line break adds no empty line,
  // which the size check below counts on.
  auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  // The pointer to member picks which expected line of a case belongs to a terminal, so one loop
  // serves both.
  struct Terminal {
    const char* locale;
    const char* Case::*line;
  } kTerminals[] = {{"C.UTF-8", &Case::utf8Line}, {"C", &Case::eightBitLine}};
  for (const Terminal& t : kTerminals) {
    // Takes over from the fixture's locale for this pass of the loop, and must stand before the
    // command runs.
    ScopedLocale locale(t.locale);
    for (const char* format : {"table", "csv"}) {
      // CSV has one expected line for both locales: it is written in UTF-8 whatever the terminal,
      // while the table follows the terminal.
      const bool csv = std::string(format) == "csv";
      Result r = users({"list", "--format", format});
      ASSERT_EQ(r.code, 0) << r.err;
      const std::vector<std::string> got = lines(r.out);
      // One line more than there are cases, for the header. Checking this first keeps got[i + 1]
      // within bounds.
      ASSERT_EQ(got.size(), std::size(kCases) + 1) << r.out;
      for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(got[i + 1], csv ? kCases[i].csvLine : kCases[i].*t.line)
            << t.locale << " " << format << ", case " << i + 1;
    }
  }
  // find's table: the similarity column, and the city five columns narrower.
  struct FindCase {
    const char* locale;
    const char* text;
    const char* line;
  } kFinds[] = {
      {"C.UTF-8", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
       "    8   100 XXXXXXXXXXXXXXXXXXXXXX K\xc3\xb6ln          3                     05-06-27"},
      {"C", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
       "    8   100 XXXXXXXXXXXXXXXXXXXXXX K\\x94ln       3                     05-06-27"},
      {"C.UTF-8", "Ctl\x01\x1f\x7f Bytes",
       "    9   100 Ctl\xe2\x98\xba\xe2\x96\xbc\xe2\x8c\x82 Bytes           Cit\xc2\xa2y         4"},
      {"C", "Ctl\x01\x1f\x7f Bytes", "    9   100 Ctl... Bytes           Cit\\x9by      4"},
  };
  for (const FindCase& f : kFinds) {
    ScopedLocale locale(f.locale);
    // 99 is the highest rate the command accepts, which shuts out the near matches among the other
    // cases, so exactly one line follows the header.
    Result r = users({"find", f.text, "--rate", "99"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), 2u) << r.out;
    EXPECT_EQ(got[1], f.line) << f.locale << " " << f.text;
  }
}

// Every byte value at every kind of place in a name and a city (the first byte, either side of
// an eight-byte boundary, the last of the column, the last of the field with no terminator,
// after the terminator): the list writes each text as the general conversion makes it, CsvField
// for CSV and Column for the table, on a UTF-8 and on an 8-bit terminal.
TEST_F(UsersCommandTest, EveryByteAnywhereInATextIsWrittenAsTheConversionWritesIt) {
  // 26 small letters and 10 capitals, 36 in all, the size of a name field. All of it is plain
  // ASCII, so the byte under test is the one thing in a text that may need converting.
  const std::string filler = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  // In {21, 30} the byte is the last within the 22-column name, in {22, 23} the first beyond it,
  // and in {35, 36} the last of a field without a terminator. {3, 2} puts it behind the
  // terminator, where it must leave no trace in the output.
  struct Place {
    size_t at, length;  // the byte's place, and where the text ends (its field's size: no end)
  } kNamePlaces[] = {{0, 5}, {7, 12}, {8, 9}, {21, 30}, {22, 23}, {35, 36}, {3, 2}},
    kCityPlaces[] = {{0, 1}, {7, 8}, {13, 20}, {25, 26}};
  std::vector<UserRecord> records;
  std::vector<std::pair<std::string, std::string>> texts;  // name and city up to their ends
  // Starts at 1 because a zero byte is the terminator: it would end the text at its place instead
  // of being written.
  for (int byte = 1; byte < 256; ++byte) {
    // Runs to the longer of the two lists, 7 name places, and the remainder starts the 4 city
    // places again. That makes 255 * 7 = 1785 records.
    for (size_t i = 0; i < std::max(std::size(kNamePlaces), std::size(kCityPlaces)); ++i) {
      const Place& n = kNamePlaces[i % std::size(kNamePlaces)];
      const Place& c = kCityPlaces[i % std::size(kCityPlaces)];
      UserRecord u = Blank("");
      std::string name = filler, city = filler.substr(0, sizeof u.city);
      name[n.at] = static_cast<char>(byte);
      city[c.at] = static_cast<char>(byte);
      std::memcpy(u.name, name.data(), sizeof u.name);
      std::memcpy(u.city, city.data(), sizeof u.city);
      // The terminator goes in after the copy, which would otherwise overwrite it. A length equal
      // to the field's size writes none, as that index would lie outside the array.
      if (n.length < sizeof u.name) u.name[n.length] = '\0';
      if (c.length < sizeof u.city) u.city[c.length] = '\0';
      records.push_back(u);
      // Keeps what a reader should see: for {3, 2} just "ab", although the field still holds
      // filler and the tested byte after its terminator.
      texts.emplace_back(name.substr(0, std::min(n.length, sizeof u.name)),
                         city.substr(0, std::min(c.length, sizeof u.city)));
    }
  }
  board(records);
  for (const char* locale : {"C.UTF-8", "C"}) {
    ScopedLocale scoped(locale);
    // Asked after the scoped locale is set, so the expected columns are built for the same kind of
    // terminal as the command's output.
    const bool utf8 = bbshost::users::LocaleIsUtf8();
    const Result csv = users({"list", "--format", "csv"});
    const Result table = users({"list"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    ASSERT_EQ(table.code, 0) << table.err;
    std::istringstream csvLines(csv.out), tableLines(table.out);
    std::string csvLine, tableLine;
    // Takes the header off each output, so that line i of the loop belongs to record i + 1.
    std::getline(csvLines, csvLine);
    std::getline(tableLines, tableLine);
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto& [name, city] = texts[i];
      ASSERT_TRUE(std::getline(csvLines, csvLine));
      ASSERT_TRUE(std::getline(tableLines, tableLine));
      const std::string number = std::to_string(i + 1);
      // CsvField takes no terminal argument, so the same CSV line is expected in both locales. The
      // empty cells are alias, flags and the two dates, which these records leave blank.
      EXPECT_EQ(csvLine,
                number + "," + bbshost::users::CsvField(name) + ",," + bbshost::users::CsvField(city) + ",0,,,,no")
          << locale << ", record " << number;
      // Right-aligns the number in five columns: 12 gets three blanks. The min keeps the unsigned
      // subtraction from wrapping round for a longer number. The line ends at the level, since the
      // blank flags and date after it are not written.
      std::string expected = std::string(5 - std::min<size_t>(5, number.size()), ' ') + number + "  " +
                             bbshost::users::Column(name, bbshost::users::kNameWidth, utf8) + " " +
                             bbshost::users::Column(city, bbshost::users::kCityWidth, utf8) + "     0";
      EXPECT_EQ(tableLine, expected) << locale << ", record " << number;
    }
  }
}

// A list of more records than one read of the file takes (kEachRecords) and more text than one
// piece (kEmitBytes), handed out in pieces as the program writes it, is the text made whole:
// every record once, in order, each piece but the last at least kEmitBytes of whole lines (JSON
// objects).
TEST_F(UsersCommandTest, AListWrittenInPiecesIsTheWholeList) {
  std::vector<UserRecord> records;
  // Some 35 bytes a line in CSV, the shortest: pieces enough in each format.
  const int count = static_cast<int>(3 * bbshost::users::kEmitBytes / 35);
  // Fails at once if kEachRecords grows so far that the list would no longer need more than two
  // reads, since the test would then miss the seams between reads.
  ASSERT_GT(count, 2 * bbshost::users::kEachRecords);
  for (int i = 0; i < count; ++i) {
    // Every seventh name has a comma, which CSV must quote, and every fifth city a letter outside
    // ASCII, so copied and converted texts are mixed on both sides of a piece's end.
    UserRecord u = Blank("Caller " + std::to_string(i + 1) + (i % 7 == 0 ? ", with a comma" : ""));
    Put(u.city, i % 5 == 0 ? "K\x94ln" : "Utrecht");
    u.level = static_cast<uint16_t>(i % 100);
    records.push_back(u);
  }
  board(records);
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    // Calls the command without the fixture's helper, which has no way to pass emit, so --dir is
    // given here.
    std::vector<std::string> args = {"list", "--dir", dir, "--format", format};
    std::string whole, err;
    ASSERT_EQ(RunUsersCommand(args, whole, err, Today()), 0) << err;
    std::vector<std::string> pieces;
    std::string rest;
    // What has not reached kEmitBytes at the end stays in rest and is not handed to emit, so the
    // full text is the pieces followed by rest.
    ASSERT_EQ(RunUsersCommand(args, rest, err, Today(), [&](std::string_view piece) { pieces.emplace_back(piece); }), 0)
        << err;
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
      EXPECT_GE(piece.size(), bbshost::users::kEmitBytes);
      // A JSON piece ends at the brace of a user, without comma or line break: what separates two
      // users comes at the start of the next piece or of the rest.
      EXPECT_EQ(piece.back(), std::string(format) == "json" ? '}' : '\n');
      joined += piece;
    }
    // A plain truth check, because EXPECT_EQ would print both texts on a mismatch, some hundreds
    // of kilobytes.
    EXPECT_TRUE(joined + rest == whole);
    if (std::string(format) == "table") {
      std::vector<int> expected(records.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
      EXPECT_EQ(Records(whole), expected);
    }
  }
}

// A file cut short while a list reads it (another program truncating it): the list stops at
// the first record it cannot read, says which on err and exits 1; what it wrote before stands,
// whole lines of the records before it, every one of them.
TEST_F(UsersCommandTest, AListOfAFileCutWhileItIsReadEndsAtTheCut) {
  std::vector<UserRecord> records;
  // Three reads' worth of records. Their lines must come to more than kEmitBytes before the last
  // read, as the file is cut from within the first call of emit.
  for (int i = 0; i < 3 * bbshost::users::kEachRecords; ++i)
    records.push_back(Blank("Caller " + std::to_string(i + 1)));
  board(records);
  std::string out, err;
  std::string written;
  const int code = RunUsersCommand({"list", "--dir", dir}, out, err, Today(), [&](std::string_view piece) {
    if (written.empty()) {
      // Cuts the file once, at the first piece, down to 10 records. That lies well before the
      // place the list has reached, so its next read finds nothing. The lambda returns void, which
      // ASSERT_EQ requires.
      ASSERT_EQ(truncate(path("Users.Bbs").c_str(), 10 * USER_RECORD_SIZE), 0);
    }
    written += piece;
  });
  EXPECT_EQ(code, 1);
  // Without a piece the file was never cut, and the checks below would say nothing about a cut.
  ASSERT_FALSE(written.empty());
  // The text left in out belongs behind the pieces; joined, the two are the whole list, with its
  // one header at the front.
  const std::vector<int> listed = Records(written + out);
  ASSERT_FALSE(listed.empty());
  // The records already read when the file was cut, up to the end of that read.
  const int last = listed.back();
  // Records arrive kEachRecords at a time, so a list ended by a failed read stops at a multiple of
  // that number. The reason on err then names the record after it, last + 1.
  EXPECT_EQ(last % bbshost::users::kEachRecords, 0) << last;
  EXPECT_LT(last, static_cast<int>(records.size()));
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], static_cast<int>(i) + 1);
  EXPECT_NE(err.find("cannot read record " + std::to_string(last + 1) + " of "), std::string::npos) << err;
}

// Two users, one of whose texts hold quotes, commas, backslashes and control bytes.
class UsersOutputTest : public UsersCommandTest {
 protected:
  // The base SetUp comes first because it writes the configuration with the date order. The first
  // record gathers what each format must treat specially: quotes, a comma, a backslash, an escape
  // byte, a bell and a CP437 letter. The second leaves most fields empty and is deleted.
  void SetUp() override {
    UsersCommandTest::SetUp();
    UserRecord a = Blank("Ann \"Ace\", Jr\x1b[2J");
    Put(a.alias, "back\\slash\x07");
    Put(a.city, "K\x94ln");  // CP437 o with diaeresis
    a.level = 20;
    a.flags = Flag(3) | Flag(28);
    a.lastCallDate = {2, 1, 126};
    UserRecord b = Blank("Bob");
    b.level = 7;
    b.attributes = USER_ATTR_DELETED;
    b.expirationDate = {5, 6, 127};
    board({a, b});
  }
};

TEST_F(UsersOutputTest, CsvAndJsonAreEscaped) {
  Result csv = users({"list", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // CSV doubles quotes, shows a control byte as its PC glyph and leaves a missing date empty; a
  // backslash means nothing to it and stays single.
  EXPECT_EQ(csv.out,
            "record,name,alias,city,level,flags,lastCall,expiration,deleted\n"
            "1,\"Ann \"\"Ace\"\", Jr\u2190[2J\",back\\slash\u2022,K\u00f6ln,20,C2,2026-01-02,,no\n"
            "2,Bob,,,7,,,2027-06-05,yes\n");
  Result json = users({"list", "--format=json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"users\":[\n"
            "{\"record\":1,\"name\":\"Ann \\\"Ace\\\", Jr\\u001b[2J\",\"alias\":\"back\\\\slash\\u0007\","
            "\"city\":\"K\u00f6ln\",\"level\":20,\"flags\":\"C2\",\"lastCall\":\"2026-01-02\",\"expiration\":null,"
            "\"deleted\":false},\n"
            "{\"record\":2,\"name\":\"Bob\",\"alias\":\"\",\"city\":\"\",\"level\":7,\"flags\":\"\",\"lastCall\":null,"
            "\"expiration\":\"2027-06-05\",\"deleted\":true}\n"
            "]}\n");
}

TEST_F(UsersOutputTest, NoControlByteReachesTheTerminal) {
  const std::vector<std::vector<std::string>> kCommands = {
      {"list"},
      {"list", "--format", "csv"},
      {"list", "--format", "json"},
      {"find", "Ann"},
      {"find", "Ann", "--format", "json"},
      {"show", "1"},
      {"show", "1", "--format", "json"},
  };
  for (const auto& args : kCommands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = users(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Looks for the controls below 0x20 and for 0x7F, with the line break as the one exception.
    // Bytes from 0x80 up must pass here, since UTF-8 letters and glyphs are made of them.
    for (unsigned char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << static_cast<int>(c);
  }
  // The table and the text show the escape byte as the PC's arrow glyph.
  EXPECT_NE(users({"list"}).out.find("Ann \"Ace\", Jr\u2190[2J"), std::string::npos);
  EXPECT_NE(users({"show", "1"}).out.find("back\\slash\u2022"), std::string::npos);
  // On an 8-bit terminal the bytes go as they are, controls as dots.
  ScopedLocale eightBit("C");
  Result cp437 = users({"list"});
  EXPECT_NE(cp437.out.find("Ann \"Ace\", Jr.[2J"), std::string::npos) << cp437.out;
  EXPECT_NE(cp437.out.find("K\\x94ln"), std::string::npos) << cp437.out << ": 0x94 is a C1 control there";
  EXPECT_EQ(cp437.out.find('\x1b'), std::string::npos);
  // A reason quoting what was typed is made safe as well.
  Result r = users({"show", "x\x1b]0;evil\x07"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// In CP437 0x80-0x9F are letters, but an 8-bit terminal takes them for CSI, OSC, DCS: outside
// a UTF-8 locale they are written escaped, in one they are their letters; the BBS's CharSet
// does not matter, the terminal the command writes to does.
TEST_F(UsersCommandTest, C1BytesNeverReachAnEightBitTerminal) {
  // In CP437 0x82 is an e with acute and 0x9B a cent sign, but an 8-bit terminal reads 0x9B
  // followed by 2J as an order to clear the screen. The byte is written in octal because \x9b2
  // would be read as one number too large for a char.
  UserRecord cafe = Blank("Caf\x82 \2332J");
  Put(cafe.city, "\x9d\x90");
  board({cafe});
  struct Case {
    const char* locale;
    const char* charSet;
    const char* name;  // as shown
  } kCases[] = {
      {"C.UTF-8", "CP437", "Caf\u00e9 \u00a22J"},
      {"de_DE.utf8@euro", "UTF8", "Caf\u00e9 \u00a22J"},
      {"C", "UTF8", "Caf\\x82 \\x9b2J"},
      {"POSIX", "CP437", "Caf\\x82 \\x9b2J"},
      {"de_DE.ISO-8859-1", "CP437", "Caf\\x82 \\x9b2J"},
  };
  for (const Case& c : kCases) {
    ScopedLocale locale(c.locale);
    // CharSet is set against the locale in some cases, UTF8 under the locale C for one, to show
    // that it has no say in the output.
    writeFile("BBSHOST.CFG", std::string("DateOrder DMY\nCharSet ") + c.charSet + "\n");
    // Finds UTF-8 and utf8 alike by the letters they share; none of the other locale names in the
    // table contains them.
    const bool utf8 = std::strstr(c.locale, "tf") || std::strstr(c.locale, "TF");
    // The name where a record is shown, and a reason that quotes what was typed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "1"}, {"list"}, {"find", "Caf"}, {"show", "Caf\x82 \2332J!"}}) {
      const Result r = users(args);
      const std::string trace = std::string(c.locale) + ": " + ::testing::PrintToString(args);
      // The two streams are joined because the last command finds no such user and its quotation
      // of the name goes to err, while the others print the name to out.
      EXPECT_NE((r.out + r.err).find(c.name), std::string::npos) << trace << "\n" << r.out << r.err;
      if (!utf8) {
        // Checked only outside UTF-8, where such a byte is a control. Within it they are ordinary
        // parts of characters: the left arrow is E2 86 90. The plus sign makes the byte print as a
        // number.
        for (unsigned char b : r.out + r.err) EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << trace << ": byte " << +b;
      }
    }
  }
}

TEST(UsersLocaleTest, TheFirstLocaleVariableSetDecides) {
  // Null is a variable not set, and an empty one counts as not set: the third row falls through to
  // lang. One that is set decides even when it says no, so C in the first place hides C.UTF-8 in
  // the last. The bare value UTF-8, with no locale name and dot before it, does not count as a
  // UTF-8 locale.
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } kCases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C.UTF-8", true},
      {"", "", "en_GB.utf8", true},
      {"C", nullptr, "C.UTF-8", false},
      {nullptr, "POSIX", "C.UTF-8", false},
      {nullptr, "de_DE.UTF-8@euro", "C", true},
      {"en_US.ISO-8859-1", nullptr, nullptr, false},
      {"UTF-8", nullptr, nullptr, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(bbshost::users::LocaleNamesUtf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
}

// A history that is there but cannot be read is an error with the file and the reason, not a
// history without changes; a FIFO does not hold the command.
TEST_F(UsersCommandTest, UnreadableHistoryIsAnError) {
  // Opening a FIFO to read waits until something opens it to write, which nothing here does, so a
  // command that opened it that way would hang; the guard is there for that case.
  HangGuard guard("users history on a FIFO");
  fourUsers();
  const std::string history = path("UserHist.Log");
  struct Case {
    const char* name;
    bool (*make)(const std::string&);
    const char* unwritable;  // why revert, which writes the history, is refused at its start
  } kCases[] = {
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, std::strerror(EISDIR)},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, "not a regular file"},
  };
  for (const Case& c : kCases) {
    // Clears away what the previous case made: rmdir takes the directory and remove the FIFO.
    // Whichever does not apply fails, and that is ignored; the assertion after them shows whether
    // the place was free.
    rmdir(history.c_str());
    std::remove(history.c_str());
    ASSERT_TRUE(c.make(history)) << c.name;
    // Reading gives the same reason for both kinds of file; writing does not, which is why each
    // case carries its own text for revert.
    const std::string line = "bbshost users: cannot read " + history + " (not a regular file)";
    const Result shown = users({"history", "2", "--dir", dir});
    EXPECT_EQ(shown.code, 1) << c.name;
    EXPECT_EQ(shown.out, "") << c.name;
    EXPECT_EQ(shown.err, line + "\n") << c.name;
    const Result reverted = users({"revert", "2", "--last", "--dir", dir});
    EXPECT_EQ(reverted.code, 1) << c.name;
    const std::string refused = "bbshost: cannot write " + history + ": " + c.unwritable + " (";
    // rfind from position 0 can match only at the start, so this checks how the message begins and
    // the next line how it ends. What stands between them is left open.
    EXPECT_EQ(reverted.err.rfind(refused, 0), 0u) << c.name << ": " << reverted.err;
    EXPECT_TRUE(reverted.err.ends_with("; nothing written\n")) << c.name << ": " << reverted.err;
  }
}

TEST_F(UsersCommandTest, FindByTheIndexThenTolerantly) {
  UserRecord john = Blank("John Smith");
  UserRecord jane = Blank("Jane Smithers");
  UserRecord other = Blank("Olga Keller");
  Put(other.alias, "John Smith");
  board({john, jane, other});
  // The scores fit the share of typed letters that match: smyth has one of five wrong, 80, and jon
  // one of three, 66, rounded down. With nothing configured the limit is 75, so smyth is found and
  // jon is not. --rate goes before the configured rate, as the jon cases with 66 and 90 show.
  // Olga's alias counts only under SearchAliasAlso, and a user found through the index is not
  // listed again by the record pass.
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::vector<std::string> lines;  // "record similarity by field" per match
  } kCases[] = {
      {{"john smith"}, "", {"1 100 index name"}},
      {{"john smith", "--rate", "70"}, "", {"1 100 index name", "2 70 record name"}},
      {{"john smith", "--rate", "71"}, "", {"1 100 index name"}},
      {{"smyth"}, "", {"1 80 record name", "2 80 record name"}},
      {{"smyth", "--rate", "81"}, "", {}},
      {{"jon"}, "", {}},
      {{"jon"}, "FuzzySearchRate 60\n", {"1 66 record name", "2 66 record name"}},
      {{"jon", "--rate", "66"}, "FuzzySearchRate 90\n", {"1 66 record name", "2 66 record name"}},
      {{"jon", "--rate", "67"}, "", {}},
      {{"JOHN SMITH"}, "SearchAliasAlso Yes\n", {"1 100 index name", "3 100 index alias"}},
      {{"keller"}, "FuzzySearchRate 101\n", {"3 100 record name"}},  // a bad rate: 75
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.config);
    config(c.config);
    std::vector<std::string> args = {"find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--format", "csv"});
    Result r = users(args);
    // A search without a match is exit code 1 and still prints the header, which is checked below
    // for those cases as well.
    ASSERT_EQ(r.code, c.lines.empty() ? 1 : 0) << r.err;
    std::vector<std::string> got;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "similarity,by,field,record,name,alias,city,level,flags,lastCall,expiration,deleted");
    while (std::getline(in, line)) {
      // Splitting at plain commas is enough here: the four cells used stand before the name, the
      // first one that could be quoted.
      std::vector<std::string> cells;
      std::stringstream s(line);
      for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
      ASSERT_GE(cells.size(), 4u) << line;
      // Puts the cells in the order of the expected strings: record, similarity, by, field.
      got.push_back(cells[3] + " " + cells[0] + " " + cells[1] + " " + cells[2]);
    }
    EXPECT_EQ(got, c.lines) << r.out;
    if (c.lines.empty()) {
      EXPECT_NE(r.err.find("no user like"), std::string::npos);
    }
  }
}

TEST_F(UsersCommandTest, AnIndexHitIsConfirmedByTheRecord) {
  board({Blank("John Smith"), Blank("Ann")});
  // The record changes name behind the index's back: its entry still holds the old checksum.
  bbshost::UserFile file(path("Users.Bbs"));
  UserRecord renamed = Blank("Joan Smith");
  // UserFile counts records from 0, so this is record 1 of the output. Writing through it leaves
  // the index as board() made it.
  ASSERT_TRUE(file.write(0, renamed));
  Result r = users({"find", "John Smith", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The index still leads to record 1, but its name no longer matches, so the user comes from the
  // record pass: Joan differs from John in one letter of ten, which gives 90.
  EXPECT_NE(r.out.find("{\"similarity\":90,\"by\":\"record\",\"field\":\"name\",\"record\":1,\"name\":\"Joan Smith\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\"by\":\"index\""), std::string::npos) << r.out;
  // Without an index the record pass still finds the exact name.
  ASSERT_TRUE(file.write(0, Blank("John Smith")));
  // The record has its old name back, so the index would be right again; it has to go for this
  // search to reach the record pass.
  std::remove(path("UsersIdx.Bbs").c_str());
  r = users({"find", "John Smith", "--format", "json"});
  EXPECT_NE(r.out.find("{\"similarity\":100,\"by\":\"record\""), std::string::npos) << r.out;
}

TEST_F(UsersCommandTest, ShowByNumberNameOrAlias) {
  UserRecord sam = Blank("Sam Sysop");
  sam.level = 100;
  Put(sam.password, "secret");
  Put(sam.alias, "The Boss");
  // The year 53 is 1953. The text shows it with all four digits, unlike the table, which cuts
  // years to two.
  sam.birthDate = {13, 2, 53};
  sam.flags = Flag(1) | Flag(32);
  sam.logLevel = 2;
  // The top bit has no name of its own here and must still appear, as bit31, so that show leaves
  // out no attribute that is set.
  sam.attributes = USER_ATTR_ANSI | USER_ATTR_HIDDEN | USER_AVATAR_AVT0PLUS | 0x80000000u;
  // The third of six reserved bytes, so the dump reads 0000ab000000 and counts one byte that is
  // not zero.
  sam.reserved284[2] = 0xAB;
  board({Blank("Ann"), sam});
  struct Case {
    std::string what;
  } kCases[] = {{"2"}, {"sam sysop"}, {"SAM SYSOP"}, {"the boss"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Result r = users({"show", c.what});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Record 2\nName              Sam Sysop\nPassword          ******\nLevel             100\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nBirth date        13-02-1953\n"), std::string::npos) << r.out;
    // The text gives each of the 32 flags a fixed place with a dash where it is not set; JSON
    // below lists just the set ones, A6.
    EXPECT_NE(r.out.find("\nFlags             A------------------------------6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nLog level         SUSPICIOUS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nAttributes        ANSI Hidden Avt/0+ bit31\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nReserved 0x284    6 bytes, 1 not zero: 0000ab000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nExpiration        none\n"), std::string::npos) << r.out;
  }
  Result json = users({"show", "2", "--format", "json"});
  ASSERT_EQ(json.code, 0);
  EXPECT_EQ(json.out.rfind(
                "{\"record\":2,\"fields\":{\n\"name\":\"Sam Sysop\",\n\"password\":\"******\",\n\"level\":100,\n", 0),
            0u)
      << json.out;
  for (const char* part :
       {"\n\"birthDate\":\"1953-02-13\",\n", "\n\"flags\":\"A6\",\n", "\n\"logLevel\":\"SUSPICIOUS\",\n",
        "\n\"attributes\":[\"ANSI\",\"Hidden\",\"Avt/0+\",\"bit31\"],\n", "\n\"expirationDate\":null,\n",
        "\n\"reserved2CC\":\""})
    EXPECT_NE(json.out.find(part), std::string::npos) << part;
  // The last five characters are the closing quote of the last field, a line break, two braces and
  // a line break: no comma may follow the last field.
  EXPECT_EQ(json.out.substr(json.out.size() - 5), "\"\n}}\n");

  writeFile("BBSHOST.CFG", "DateOrder MDY\n");
  config("HidePassword No\n");
  // The field is named by its JSON key and printed under its text label. Both settings just
  // written apply at this run: the month comes first, and the password is shown as stored.
  Result r = users({"show", "2", "--field", "birthDate"});
  EXPECT_EQ(r.out, "Record 2\nBirth date        02-13-1953\n");
  r = users({"show", "2", "--field", "password", "--format", "json"});
  EXPECT_EQ(r.out, "{\"record\":2,\"fields\":{\n\"password\":\"secret\"\n}}\n");
}

TEST_F(UsersCommandTest, ShowRefusesWhatItCannotNameExactly) {
  UserRecord a = Blank("Pat Doe");
  UserRecord b = Blank("Someone Else");
  Put(b.alias, "PAT DOE");
  board({a, b, Blank("Pat Do")});
  // A name must match in full, so "Pat D" does not reach "Pat Do". A word made of digits is a
  // record number, counted from 1; 99999999999 does not fit in 32 bits and must come back as
  // typed, not cut down to some other record's number.
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } kCases[] = {
      {{"show", "pat doe"}, "\"pat doe\" names 2 users"},
      {{"show", "Pat D"}, "no user or alias \"Pat D\""},
      {{"show", "4"}, "no record 4 (the file holds 3)"},
      {{"show", "0"}, "no record 0"},
      {{"show", "99999999999"}, "no record 99999999999"},
      {{"show", "1", "--field", "nickname"}, "no field \"nickname\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = users(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // The refusal lists both users, never a guess.
  Result r = users({"show", "pat doe"});
  EXPECT_NE(r.err.find("\n  1  Pat Doe"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n  2  Someone Else"), std::string::npos) << r.err;
}

TEST_F(UsersCommandTest, BadUsageIsExitTwo) {
  board({Blank("Ann")});
  // Each line breaks one rule: a range upside down, a level above 65535, a flag digit above 6, a
  // day February lacks, two filters that exclude each other, an option given twice, rates just
  // outside the accepted range, a format the command does not have. The empty list is why users()
  // checks for one before it looks at the first word.
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"delete"},
      {"list", "--level", "9-3"},
      {"list", "--level", "x"},
      {"list", "--level", "70000"},
      {"list", "--flags", "A7"},
      {"list", "--flags", ""},
      {"list", "--deleted", "--active"},
      {"list", "--expiring", "-1"},
      {"list", "--since", "31-02-2026"},
      {"list", "--since", "yesterday"},
      {"list", "--format", "xml"},
      {"list", "--frobnicate"},
      {"list", "extra"},
      {"list", "--level"},
      {"list", "--level", "1", "--level", "2"},
      {"find"},
      {"find", "a", "b"},
      {"find", "ann", "--rate", "24"},
      {"find", "ann", "--rate", "100"},
      {"find", "ann", "--format", "text"},
      {"show"},
      {"show", "1", "--format", "csv"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = users(args);
    EXPECT_EQ(r.code, 2);
    // Usage errors are found before anything is printed, so output piped to another program stays
    // empty.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: bbshost users"), std::string::npos) << r.err;
  }
  // Without --dir.
  std::string out, err;
  // Called directly, because the fixture's helper would add the missing option.
  EXPECT_EQ(RunUsersCommand({"list"}, out, err, Today()), 2);
  EXPECT_NE(err.find("--dir DIR is required"), std::string::npos) << err;
}

TEST_F(UsersCommandTest, HelpAndAMissingBoard) {
  for (const char* command : {"list", "find", "show"}) {
    SCOPED_TRACE(command);
    std::string out, err;
    // Help is answered although the required --dir is absent, and it goes to out with code 0, not
    // to err like the usage after a mistake.
    EXPECT_EQ(RunUsersCommand({command, "--help"}, out, err, Today()), 0);
    EXPECT_EQ(out.rfind(std::string("Usage: bbshost users ") + command, 0), 0u) << out;
    EXPECT_EQ(err, "");
  }
  std::string out, err;
  EXPECT_EQ(RunUsersCommand({"--help"}, out, err, Today()), 0);
  EXPECT_NE(out.find("list|find|show"), std::string::npos);
  // out still holds the help text, and the last check wants it empty for the missing board.
  out.clear();
  // The command line itself is in order, so a directory without a board gives 1, refused, and not
  // 2, bad usage.
  EXPECT_EQ(RunUsersCommand({"list", "--dir", dir + "nowhere"}, out, err, Today()), 1);
  EXPECT_NE(err.find("holds no BBS"), std::string::npos) << err;
  EXPECT_EQ(out, "");
}

}  // namespace
