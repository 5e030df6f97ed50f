#include "bbshost/users/users_duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/app/demo.h"
#include "bbshost/store/user_file.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_command.h"
#include "tests/harness.h"
#include "tests/scoped_locale.h"
#include "tests/users_records.h"

namespace {

using namespace bbshost::users;

using users_test::Blank;
using users_test::Put;
using users_test::Result;

TEST(NameSimilarityTest, WordByWordInOrderOrSwapped) {
  struct Case {
    const char* a;
    const char* b;
    int rate;
    int similarity;  // -1: not alike
    bool swapped;
  } kCases[] = {
      {"Nina Newcomer", "Newcomer Nina", 75, 100, true},
      {"Nina Newcomer", "NINA  newcomer ", 75, 100, false},
      // One letter of six changed: 5 of 6 letters, 83%, both ways.
      {"Peter Jansen", "Peter Jansey", 75, 83, false},
      {"Peter Jansen", "Jansey Peter", 75, 83, true},
      // A letter left out: each holds the other but for one letter, 5 of 6 (83%) and 4 of 5 (80%).
      {"Carla Miller", "Carla Miler", 75, 80, false},
      // The whole names are 75% alike (three of twelve letters), but no first name is like the other.
      {"Tom Kowalski", "Jan Kowalski", 75, -1, false},
      {"Anna Jansen", "Hans Jansen", 75, -1, false},
      // One letter of four: 75%, exactly the rate.
      {"Eva Berg", "Eva Borg", 75, 75, false},
      {"Eva Berg", "Eva Borg", 76, -1, false},
      // Three words: the last one moved to the front of either name.
      {"John Paul Smith", "Smith John Paul", 75, 100, true},
      {"Smith John Paul", "John Paul Smith", 75, 100, true},
      {"John Paul Smith", "Paul John Smith", 75, -1, false},
      // Different word counts: compared without blanks.
      {"NinaNewcomer", "Nina Newcomer", 75, 100, false},
      {"Nina", "Nina Newcomer", 75, -1, false},
      // Father and son.
      {"Carla Miller", "Carla Miller Jr.", 75, -1, false},
      {"Carla Miller Jr.", "Carla Miler jr", 75, 80, false},
      {"Kenji Ivanov III", "Kenji Ivanov II", 75, -1, false},
      {"", "Nina", 75, -1, false},
      {"Jr.", "Jr.", 75, -1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " at " + std::to_string(c.rate));
    bool swapped = !c.swapped;
    EXPECT_EQ(NameSimilarity(c.a, c.b, c.rate, swapped), c.similarity);
    if (c.similarity >= 0) {
      EXPECT_EQ(swapped, c.swapped);
    }
    // The comparison does not depend on which name comes first.
    EXPECT_EQ(NameSimilarity(c.b, c.a, c.rate, swapped), c.similarity);
  }
}

// A few hundred users made to be near one another: names from small lists, changed by a
// letter or two, swapped, run together, cut to an initial, with a generation word; phones,
// birth dates and cities from small sets, so that they repeat (some more than kMaxShared times).
std::vector<Record> NearUsers(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* const first[] = {"Anna", "Anne", "Bob",    "Carla",   "Karla", "Jan",
                               "Jon",  "Eva",  "Ingrid", "Maarten", "Al",    "J"};
  const char* const last[] = {"Jansen",   "Janssen",  "Berg", "Borg",  "de Vries",
                              "Kowalski", "Kowalsky", "Li",   "Smith", "Smit"};
  const char* const aliases[] = {"Night Owl", "Night Owl 2", "ByteRider", "Byte Rider", "Lurker", "Nina"};
  const char* const cities[] = {"Utrecht", "utrecht ", "Leeds", "Bergen"};
  std::vector<Record> records;
  for (int n = 0; n < count; ++n) {
    std::string a = first[pick(std::size(first))], b = last[pick(std::size(last))];
    std::string name = pick(5) == 0 ? b + " " + a : a + " " + b;
    const size_t changes = pick(3);
    for (size_t i = 0; i < changes && !name.empty(); ++i) {
      const size_t at = pick(name.size());
      switch (pick(3)) {
        case 0: name[at] = static_cast<char>('a' + pick(26)); break;
        case 1: name.erase(at, 1); break;
        default: name.insert(at, 1, static_cast<char>('a' + pick(26))); break;
      }
    }
    if (pick(10) == 0) name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (pick(12) == 0) name += " Jr.";
    if (pick(30) == 0) name = std::string(1, static_cast<char>('A' + pick(3)));
    if (pick(18) == 0) name = pick(2) ? "Guest" : "GUEST";  // a name for a placeholder
    UserRecord u = Blank(name);
    if (pick(4) == 0) Put(u.alias, pick(3) == 0 ? name : aliases[pick(std::size(aliases))]);
    // Phone 0 is shared by a dozen or so users: a placeholder.
    auto phone = [&] {
      const size_t k = pick(40);
      return k < 3   ? std::string("555-0000")
             : k < 6 ? std::string("12-34")
                     : "030-" + std::to_string(100000 + pick(60));
    };
    Put(u.voicePhone, phone());
    if (pick(3) == 0) Put(u.dataPhone, phone());
    if (pick(2) == 0) {
      u.birthDate = {static_cast<uint8_t>(1 + pick(3)), 1, static_cast<uint8_t>(70 + pick(4))};
      Put(u.city, cities[pick(std::size(cities))]);
    }
    if (pick(8) == 0) u.attributes = USER_ATTR_DELETED;
    records.push_back({n, u});
  }
  return records;
}

size_t Count(const DuplicateResult& r, DuplicateWhy why) {
  size_t n = 0;
  for (const auto& p : r.pairs)
    for (const auto& reason : p.reasons) n += reason.why == why;
  return n;
}

// The blocking finds what comparing every pair finds, at every rate and with every option.
TEST(FindDuplicatesTest, BlockingAgreesWithAllPairs) {
  for (unsigned seed : {1u, 2u}) {
    const std::vector<Record> records = NearUsers(seed, 250);
    for (int rate : {25, 50, 54, 55, 60, 75, 90, 99})
      for (const auto& [aliases, deleted] : {std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " rate " + std::to_string(rate) + (aliases ? " aliases" : "") +
                     (deleted ? " deleted" : ""));
        const DuplicateSettings settings{rate, aliases, deleted};
        const DuplicateResult all = FindDuplicatesByAllPairs(records, settings);
        const DuplicateResult blocked = FindDuplicates(records, settings);
        // Pairs by name at every rate, so that the two have something to agree on.
        EXPECT_GT(Count(all, DuplicateWhy::name), 10u);
        EXPECT_FALSE(all.placeholders.empty());
        if (aliases) {
          EXPECT_GT(Count(all, DuplicateWhy::alias) + Count(all, DuplicateWhy::nameAndAlias), 5u);
        }
        EXPECT_EQ(blocked.pairs.size(), all.pairs.size());
        EXPECT_TRUE(blocked.pairs == all.pairs);
        EXPECT_EQ(blocked.placeholders, all.placeholders);
        EXPECT_EQ(blocked.compared, all.compared);
      }
  }
}

// Boards where a first or last name is shared by hundreds of users, as on a large board:
// the q-gram lists of those names are large blocks, and names of as many words are found
// through the combinations of their words' alike sets instead. Names of one to four words,
// with initials, swapped, run together, a word twice, a generation word, aliases of them.
std::vector<Record> CrowdedUsers(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* const first[] = {"Anna", "Ana", "Anne", "Jan", "Johan", "Maria", "Marja", "Li", "Bo", "Karel"};
  const char* const last[] = {"Jansen", "Janssen", "Jansens", "de Vries", "van der Berg", "Berg",
                              "Smit",   "Smith",   "Nowak",   "Novak",    "Kim"};
  std::vector<Record> records;
  for (int n = 0; n < count; ++n) {
    std::string a = first[pick(std::size(first))], b = last[pick(std::size(last))];
    std::string name = a;
    if (pick(2)) name += std::string(" ") + static_cast<char>('A' + pick(4)) + ".";
    name += " " + b;
    switch (pick(20)) {
      case 0: name = b + " " + a; break;  // the last name first
      case 1: name.erase(std::remove(name.begin(), name.end(), ' '), name.end()); break;
      case 2: name = a + " " + a + " " + b; break;
      case 3: name = a; break;
      case 4: name += " Jr."; break;
      case 5: name[pick(name.size())] = static_cast<char>('a' + pick(26)); break;
      default: break;
    }
    UserRecord u = Blank(name);
    if (pick(6) == 0) Put(u.alias, std::string(first[pick(std::size(first))]) + " " + last[pick(std::size(last))]);
    records.push_back({n, u});
  }
  return records;
}

TEST(FindDuplicatesTest, BlockingAgreesWithAllPairsOnCrowdedBoards) {
  struct Case {
    const char* name;
    int rate;
    bool aliases;
  } kCases[] = {
      {"the editor's rate", 75, false},
      {"with aliases", 75, true},
      {"a high rate", 90, false},
      {"a middle rate, single letters", 50, false},
      // Short words are alike most others: too many combinations, looked up by their words.
      {"a low rate", 30, false},
  };
  const std::vector<Record> records = CrowdedUsers(7, 900);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DuplicateSettings settings{c.rate, c.aliases, false};
    const DuplicateResult all = FindDuplicatesByAllPairs(records, settings);
    const DuplicateResult blocked = FindDuplicates(records, settings);
    // Pairs of as many words and of other word counts, so that both lookups have work.
    EXPECT_GT(Count(all, DuplicateWhy::name), 100u);
    size_t otherCounts = 0;
    for (const auto& pair : all.pairs) {
      const std::string a = records[pair.first].user.name, b = records[pair.second].user.name;
      otherCounts += std::count(a.begin(), a.end(), ' ') != std::count(b.begin(), b.end(), ' ');
    }
    EXPECT_GT(otherCounts, 10u);
    EXPECT_EQ(blocked.pairs.size(), all.pairs.size());
    EXPECT_TRUE(blocked.pairs == all.pairs);
    EXPECT_EQ(blocked.placeholders, all.placeholders);
  }
}

TEST(FindDuplicatesTest, PhonesBirthDatesAndCities) {
  auto user = [](const std::string& name, const std::string& voice, const std::string& data) {
    UserRecord u = Blank(name);
    Put(u.voicePhone, voice);
    Put(u.dataPhone, data);
    return u;
  };
  std::vector<UserRecord> users = {
      user("Ann Able", "(030)1234567", ""),             // 0
      user("Bob Baker", "030-123-4567", "0301112222"),  // 1: 0's voice phone, digits only
      user("Cid Cole", "", "030-111-2222"),             // 2: 1's data phone
      user("Dee Dunn", "030-1112222", ""),              // 3: 1's and 2's data phone as voice phone
      user("Eve Eyre", "12-34-56", "123456"),           // 4: too short to count
      user("Fay Finch", "000-000-0000", ""),            // 5: no number
      user("Gus Gray", "000-000-0000", "123456"),       // 6
      user("Hal Hunt", "", ""),                         // 7
      user("Ida Irwin", "", ""),                        // 8: 7's birth date and city
      user("Jo Jones", "", ""),                         // 9: 7's birth date, another city
      user("Kim Kerr", "", ""),                         // 10: 7's city, no birth date
      user("Lou Lake", "", ""),                         // 11: 7's birth date, no city
  };
  users[7].birthDate = users[8].birthDate = users[9].birthDate = users[11].birthDate = {9, 7, 66};
  Put(users[7].city, "Den Haag");
  Put(users[8].city, " den  HAAG");
  Put(users[9].city, "Delft");
  Put(users[10].city, "Den Haag");
  std::vector<Record> records;
  for (size_t i = 0; i < users.size(); ++i) records.push_back({static_cast<int>(i), users[i]});
  const DuplicateResult r = FindDuplicates(records, {});
  using W = DuplicateWhy;
  const std::vector<DuplicatePair> expected = {
      {0, 1, {{W::voicePhone}}},        {1, 2, {{W::dataPhone}}},        {1, 3, {{W::voiceAndDataPhone}}},
      {2, 3, {{W::voiceAndDataPhone}}}, {7, 8, {{W::birthDateAndCity}}},
  };
  EXPECT_TRUE(r.pairs == expected);
  EXPECT_EQ(r.compared, users.size());
  EXPECT_EQ(ReasonText(expected[2].reasons[0]), "same phone (voice and data)");
}

// A number (or a name) more users give than one person has phones is nobody's: it makes no
// pairs.
TEST(FindDuplicatesTest, APlaceholderMakesNoPairs) {
  struct Case {
    const char* what;
    std::string placeholder;
  } kCases[] = {{"phone", "phone 5551234"}, {"name", "name John Smith"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const bool byName = std::string(c.what) == "name";
    std::vector<Record> records;
    for (int i = 0; i < static_cast<int>(kMaxShared) + 1; ++i) {
      UserRecord u = Blank("User " + std::string(1, static_cast<char>('A' + i)) + "x" + std::to_string(i * 7919));
      if (byName)
        Put(u.name, i % 2 ? "JOHN SMITH" : "John Smith");
      else
        Put(u.voicePhone, "555-1234");
      records.push_back({i, u});
    }
    // Like the placeholder name, but no placeholder itself.
    records.push_back({static_cast<int>(records.size()), Blank("John Smyth")});
    DuplicateResult r = FindDuplicates(records, {});
    EXPECT_TRUE(r.pairs.empty());
    ASSERT_EQ(r.placeholders.size(), 1u);
    EXPECT_EQ(r.placeholders[0], c.placeholder + " (" + std::to_string(kMaxShared + 1) + " users)");
    // One fewer, and each pair of them counts (and each of them with John Smyth).
    records.erase(records.begin());
    r = FindDuplicates(records, {});
    EXPECT_EQ(r.pairs.size(), kMaxShared * (kMaxShared - 1) / 2 + (byName ? kMaxShared : 0));
    EXPECT_TRUE(r.placeholders.empty());
  }
}

class UsersDuplicatesTest : public ModuleTest {
 protected:
  // The tables and texts are for a UTF-8 terminal unless a test says otherwise.
  ScopedLocale locale_{"C.UTF-8"};
  void SetUp() override { writeFile("BBSHOST.CFG", "DateOrder DMY\n"); }

  Result duplicates(std::vector<std::string> options, const std::string& at = "") {
    std::vector<std::string> args = {"duplicates", "--dir", at.empty() ? dir : at};
    args.insert(args.end(), options.begin(), options.end());
    Result r;
    r.code = bbshost::RunUsersCommand(args, r.out, r.err, users_test::Today());
    return r;
  }

  // Nina twice (swapped), John Smith as another's alias, a deleted lookalike, one by phone.
  void board() {
    UserRecord nina = Blank("Nina Newcomer");
    UserRecord swapped = Blank("Newcomer Nina");
    UserRecord john = Blank("John Smith");
    UserRecord other = Blank("Olga Keller");
    Put(other.alias, "Johnn Smith");
    UserRecord gone = Blank("John Smyth");
    gone.attributes = USER_ATTR_DELETED;
    UserRecord phone = Blank("Dirk Moreau");
    Put(phone.dataPhone, "030-2345678");
    Put(nina.voicePhone, "0302345678");
    writeUsers({nina, swapped, john, other, gone, phone});
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(UsersDuplicatesTest, OptionsChooseWhatIsCompared) {
  board();
  struct Case {
    std::vector<std::string> options;
    std::string config;
    std::vector<std::string> lines;  // the csv lines after the header
  } kCases[] = {
      {{},
       "",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)"}},
      {{"--deleted"},
       "",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)", "3,John Smith,5,John Smyth,80,name 80%"}},
      {{"--alias"},
       "",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)",
        "3,John Smith,4,Olga Keller,80,name and alias 80%"}},
      {{},
       "SearchAliasAlso Yes\n",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)",
        "3,John Smith,4,Olga Keller,80,name and alias 80%"}},
      // "john" holds four of "johnn"'s five letters: 80%.
      {{"--alias"},
       "FuzzySearchRate 81\n",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)"}},
      {{"--alias", "--rate", "80"},
       "FuzzySearchRate 81\n",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)",
        "3,John Smith,4,Olga Keller,80,name and alias 80%"}},
      {{"--deleted", "--rate", "81"},
       "",
       {"1,Nina Newcomer,2,Newcomer Nina,100,name 100% swapped",
        "1,Nina Newcomer,6,Dirk Moreau,,same phone (voice and data)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.config);
    config(c.config);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--format", "csv"});
    Result r = duplicates(options);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "record1,name1,record2,name2,similarity,reasons");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines) << r.out;
  }
}

TEST_F(UsersDuplicatesTest, TableAndJson) {
  UserRecord a = Blank("Maarten van den Bergh");
  UserRecord b = Blank("Maarten van den Bergh");
  a.birthDate = b.birthDate = {1, 2, 70};
  Put(a.city, "Utrecht");
  Put(b.city, "UTRECHT");
  Put(a.voicePhone, "030-1234567");
  Put(b.voicePhone, "030 1234567");
  b.attributes = USER_ATTR_DELETED;
  writeUsers({Blank("Ann"), a, b});
  Result table = duplicates({"--deleted"});
  ASSERT_EQ(table.code, 0) << table.err;
  // One reason a line, the names cut to fit 80 columns.
  const std::string reasonColumn(56, ' ');
  EXPECT_EQ(table.out,
            "   Rec    Rec Name                 Name                 Why\n"
            "    2      3D Maarten van den Berg Maarten van den Berg name 100%\n" +
                reasonColumn + "same voice phone\n" + reasonColumn + "same birth date and city\n" +
                "1 pair among 3 users\n");
  for (const std::string& line : Lines(table.out)) EXPECT_LE(line.size(), 80u) << line;
  Result json = duplicates({"--deleted", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"rate\":75,\"alias\":false,\"deleted\":true,\"users\":3,\"placeholders\":[],\"pairs\":[\n"
                           "{\"records\":[2,3],\"similarity\":100,\"reasons\":["
                           "{\"why\":\"name\",\"similarity\":100,\"swapped\":false,\"text\":\"name 100%\"},"
                           "{\"why\":\"voicePhone\",\"text\":\"same voice phone\"},"
                           "{\"why\":\"birthDateAndCity\",\"text\":\"same birth date and city\"}],"
                           "\"first\":{\"record\":2,\"name\":\"Maarten van den Bergh\",",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find(",\"second\":{\"record\":3,"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 6), "}}\n]}\n");
}

// No pairs is no failure: exit 0, and each format says so in its own way.
TEST_F(UsersDuplicatesTest, NoPairs) {
  writeUsers({Blank("Ann Able"), Blank("Bob Baker")});
  Result table = duplicates({});
  EXPECT_EQ(table.code, 0);
  EXPECT_EQ(Lines(table.out).back(), "no pairs among 2 users");
  Result csv = duplicates({"--format", "csv"});
  EXPECT_EQ(csv.code, 0);
  EXPECT_EQ(csv.out, "record1,name1,record2,name2,similarity,reasons\n");
  Result json = duplicates({"--format", "json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"pairs\":[\n]}"), std::string::npos) << json.out;
}

TEST_F(UsersDuplicatesTest, APlaceholderIsNamedOnStandardError) {
  std::vector<UserRecord> users;
  for (size_t i = 0; i <= kMaxShared; ++i) {
    UserRecord u = Blank(std::string("Caller ") + static_cast<char>('a' + i) + static_cast<char>('z' - i) + "q");
    Put(u.voicePhone, "555-0199");
    users.push_back(u);
  }
  writeUsers(users);
  Result r = duplicates({"--format", "csv"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "record1,name1,record2,name2,similarity,reasons\n");
  EXPECT_EQ(r.err, "bbshost users: phone 5550199 (11 users) taken for a placeholder: no pairs by it\n");
}

// Names are user data: in every format, and in the placeholder's line, no byte of them acts
// as a control on a terminal.
TEST_F(UsersDuplicatesTest, NoControlByteReachesTheTerminal) {
  std::vector<UserRecord> users = {Blank("Eve\x1b[2J Evil"), Blank("Eve\x1b[2J Evil")};
  for (size_t i = 0; i <= kMaxShared; ++i) users.push_back(Blank("\x1b]0;owned\x07"));
  writeUsers(users);
  // The table and CSV show the escape byte as the PC's arrow glyph; JSON escapes its value.
  const std::pair<const char*, const char*> kFormats[] = {
      {"table", "Eve\u2190[2J Evil"}, {"csv", "Eve\u2190[2J Evil"}, {"json", "Eve\\u001b[2J Evil"}};
  for (const auto& [format, shown] : kFormats) {
    SCOPED_TRACE(format);
    Result r = duplicates({"--format", format});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    for (const std::string* text : {&r.out, &r.err})
      for (unsigned char c : *text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << static_cast<int>(c);
    EXPECT_NE(r.err.find("name \u2190]0;owned\u2022 (11 users)"), std::string::npos) << r.err;
  }
}

TEST_F(UsersDuplicatesTest, BadUsageAndHelp) {
  writeUsers({Blank("Ann")});
  const std::vector<std::vector<std::string>> kCases = {
      {"--rate", "24"}, {"--rate", "100"}, {"--rate", "x"},  {"--format", "text"},
      {"extra"},        {"--alias=yes"},   {"--level", "5"},
  };
  for (const auto& options : kCases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    Result r = duplicates(options);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: bbshost users duplicates"), std::string::npos) << r.err;
  }
  Result r = duplicates({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("Usage: bbshost users duplicates", 0), 0u);
  std::string out, err;
  EXPECT_EQ(bbshost::RunUsersCommand({"--help"}, out, err, 0), 0);
  EXPECT_NE(out.find("duplicates"), std::string::npos);
  EXPECT_EQ(duplicates({}, dir + "nowhere").code, 1);
}

// The demo's lookalikes, after its own users: each found, and few pairs besides.
TEST_F(UsersDuplicatesTest, TheDemoShowsItsLookalikes) {
  std::string error;
  ASSERT_TRUE(bbshost::WriteDemoSystem(dir + "demo", error)) << error;
  const std::string demo = dir + "demo/";
  bbshost::UserFile file(demo + "Users.Bbs");
  ASSERT_EQ(file.count(), 324);
  UserRecord first, second;
  ASSERT_TRUE(file.read(0, first) && file.read(1, second));
  EXPECT_STREQ(first.name, bbshost::kDemoSysopName);
  EXPECT_STREQ(second.name, bbshost::kDemoNewUserName);

  Result r = duplicates({"--format", "csv"}, demo);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  // record -> (its pair's other record, why)
  std::map<int, std::pair<int, std::string>> planted;
  int others = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 6u) << line;
    const int a = std::stoi(cells[0]), b = std::stoi(cells[2]);
    if (b > 320)
      planted[b] = {a, cells[5]};
    else
      ++others;
  }
  ASSERT_EQ(planted.size(), 4u) << r.out;
  EXPECT_EQ(planted[321], std::make_pair(2, std::string("name 100% swapped")));
  // A letter changed in a last name of at least four letters: 75% or more.
  EXPECT_EQ(planted[322].second.rfind("name ", 0), 0u) << r.out;
  UserRecord original, changed;
  ASSERT_TRUE(file.read(planted[322].first - 1, original) && file.read(321, changed));
  const std::string o = original.name, c = changed.name;
  ASSERT_EQ(o.size(), c.size());
  EXPECT_EQ(o.substr(0, o.size() - 1), c.substr(0, c.size() - 1));
  EXPECT_NE(o.back(), c.back());
  EXPECT_EQ(planted[323], std::make_pair(30, std::string("same voice phone")));
  EXPECT_EQ(planted[324], std::make_pair(50, std::string("same birth date and city")));
  // The demo's own users are made at random: a phone number may come up twice among them.
  EXPECT_LE(others, 3) << r.out;
}

}  // namespace
