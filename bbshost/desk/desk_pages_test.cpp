#include "bbshost/desk/desk_pages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbshost/store/user_history.h"
#include "bbshost/store/user_index_file.h"
#include "tests/harness.h"
#include "tests/users_records.h"

namespace {

using bbshost::DeskCall;
using bbshost::WebRequest;
using bbshost::WebResponse;
using namespace users_test;

// Record numbers from 0, as the user file counts them (the pages show them from 1).
constexpr int kSam = 0, kNina = 1, kNed = 2, kNinaAgain = 3, kGone = 5;

class DeskPagesTest : public ModuleTest {
 protected:
  void SetUp() override {
    writeFile("BBSHOST.CFG", "DateOrder DMY\nNewUserLevel 10\nSysopLevel 100\n");
    UserRecord sam = Blank("Sam Sysop");
    sam.level = 100;
    UserRecord nina = Blank("Nina Newcomer");
    nina.level = 10;
    nina.firstCallDate = {20, 12, 126};
    nina.timesCalled = 2;
    Put(nina.city, "Bergen");
    Put(nina.voicePhone, "555-0101");
    UserRecord ned = Blank("Ned Newer");
    ned.level = 10;
    ned.firstCallDate = {22, 12, 126};
    Put(ned.city, "Leeds");
    // Nina's second account: validated long ago, the same phone.
    UserRecord again = Blank("Nina Newcommer");
    again.level = 20;
    Put(again.voicePhone, "555-0101");
    UserRecord old = Blank("Olga Old");
    old.level = 20;
    UserRecord gone = Blank("Gina Gone");
    gone.level = 10;
    gone.attributes = USER_ATTR_DELETED;
    writeUsers({sam, nina, ned, again, old, gone});
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  }

  // The page the route for method and path gives for a request, as the sysop whom.
  WebResponse call(const std::string& method, const std::string& pathName,
                   const std::map<std::string, std::string>& fields = {}, const std::string& whom = "Sam Sysop") {
    WebRequest request;
    request.method = method;
    request.path = pathName;
    (method == "GET" ? request.query : request.form) = fields;
    if (method == "POST") request.form["csrf"] = "token-1";
    const DeskCall desk{request, dir, whom, kSam, "token-1", nullptr};
    for (const bbshost::DeskRoute& route : bbshost::DeskPageRoutes())
      if (method == route.method && pathName == route.path) return route.page(desk);
    ADD_FAILURE() << "no route " << method << " " << pathName;
    return {};
  }
  // A value of the user page's form: what the browser would send back for a field left alone.
  static std::string formValue(const std::string& page, const std::string& key) {
    const std::string marker = "name=\"was." + key + "\" value=\"";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return "<none>";
    return page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
  }
  std::string history() const { return fileExists("UserHist.Log") ? readFile("UserHist.Log") : ""; }
};

TEST_F(DeskPagesTest, QueueListsTheNewUsersNewestFirstWithTheirDuplicates) {
  const WebResponse r = call("GET", "/desk/queue");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& b = r.body;
  EXPECT_NE(b.find("<h1>Validation queue</h1>"), std::string::npos);
  EXPECT_NE(b.find("2 users wait at the new-user level 10"), std::string::npos) << b;
  const size_t ned = b.find(">Ned Newer<"), nina = b.find(">Nina Newcomer<");
  ASSERT_NE(ned, std::string::npos) << b;
  ASSERT_NE(nina, std::string::npos) << b;
  EXPECT_LT(ned, nina) << "the later first call first";
  EXPECT_EQ(b.find("Olga Old"), std::string::npos) << "validated: not in the queue";
  EXPECT_EQ(b.find("Gina Gone"), std::string::npos) << "deleted: not in the queue";
  EXPECT_EQ(b.find("Sam Sysop"), std::string::npos);
  // The fields a sysop judges by, as `users show` shows them.
  EXPECT_NE(b.find("<dd>Bergen</dd>"), std::string::npos) << b;
  EXPECT_NE(b.find("<dd>555-0101</dd>"), std::string::npos) << b;
  EXPECT_NE(b.find("<dd>20-12-2026</dd>"), std::string::npos) << b;
  // Nina's likely second account, under Nina and not under Ned.
  const size_t twin = b.find("/desk/user?user=" + std::to_string(kNinaAgain + 1) + "\">Nina Newcommer</a>");
  ASSERT_NE(twin, std::string::npos) << b;
  EXPECT_GT(twin, nina);
  EXPECT_NE(b.find("same voice phone", twin), std::string::npos) << b;
  // A delete form for each, carrying the CSRF token.
  EXPECT_NE(b.find("name=\"user\" value=\"" + std::to_string(kNed + 1) + "\""), std::string::npos);
  EXPECT_NE(b.find("name=\"csrf\" value=\"token-1\""), std::string::npos);
}

// Markup in user data and in what the browser sends is text on every page.
TEST_F(DeskPagesTest, EveryValueIsEscaped) {
  UserRecord script = Blank("<script>");
  script.level = 10;
  Put(script.city, "\"><img onerror>");
  Put(script.comment, "a&b 'c'");
  std::vector<UserRecord> all;
  for (int i = 0; i <= kGone; ++i) all.push_back(storedUser(i));
  all.push_back(script);
  writeUsers(all);
  const std::string record = std::to_string(kGone + 2);
  struct Case {
    const char* name;
    std::string method, path;
    std::map<std::string, std::string> fields;
  } kCases[] = {
      {"queue", "GET", "/desk/queue", {}},
      {"user page", "GET", "/desk/user", {{"user", record}}},
      {"user page found by name", "GET", "/desk/user", {{"find", "<script>"}}},
      {"no such user", "GET", "/desk/user", {{"find", "<script>x"}}},
      {"refused value", "POST", "/desk/user/set", {{"user", record}, {"was.city", "x"}, {"city", "<script>\x01"}}},
  };
  for (const Case& c : kCases) {
    const WebResponse r = call(c.method, c.path, c.fields);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos) << c.name << "\n" << r.body;
    EXPECT_EQ(r.body.find("<img"), std::string::npos) << c.name;
    EXPECT_NE(r.body.find("&lt;script&gt;"), std::string::npos) << c.name << "\n" << r.body;
  }
  const std::string page = call("GET", "/desk/user", {{"user", record}}).body;
  EXPECT_NE(page.find("&quot;&gt;&lt;img onerror&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("a&amp;b &#39;c&#39;"), std::string::npos) << page;
}

TEST_F(DeskPagesTest, UserPageShowsEveryFieldInTheFormAndNoPassword) {
  UserRecord nina = storedUser(kNina);
  Put(nina.password, "secret-pw");
  std::vector<UserRecord> all;
  for (int i = 0; i <= kGone; ++i) all.push_back(i == kNina ? nina : storedUser(i));
  writeUsers(all);
  const WebResponse r = call("GET", "/desk/user", {{"user", std::to_string(kNina + 1)}});
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<h1>Nina Newcomer <small>record 2</small></h1>"), std::string::npos) << r.body;
  EXPECT_EQ(formValue(r.body, "level"), "10");
  EXPECT_EQ(formValue(r.body, "city"), "Bergen");
  EXPECT_EQ(formValue(r.body, "firstCallDate"), "20-12-2026");
  EXPECT_EQ(r.body.find("secret-pw"), std::string::npos);
  EXPECT_NE(r.body.find("name=\"password\" value=\"\""), std::string::npos);
  EXPECT_NE(r.body.find("No change is kept."), std::string::npos);
}

// A form is all or nothing, checked as `users set` checks it.
TEST_F(DeskPagesTest, ARefusedValueWritesNothing) {
  const std::string before = readFile("Users.Bbs");
  const std::string user = std::to_string(kNina + 1);
  struct Case {
    const char* name;
    std::map<std::string, std::string> fields;
    int status;
  } kCases[] = {
      {"level out of range", {{"user", user}, {"was.level", "10"}, {"level", "70000"}}, 400},
      {"second value bad",
       {{"user", user}, {"was.city", "Bergen"}, {"city", "Oslo"}, {"was.level", "10"}, {"level", "x"}},
       400},
      {"no such date", {{"user", user}, {"was.birthDate", ""}, {"birthDate", "31-02-1990"}}, 400},
      {"a password too short", {{"user", user}, {"password", "ab"}}, 409},
      {"another's name", {{"user", user}, {"was.name", "Nina Newcomer"}, {"name", "ned newer"}}, 409},
      {"no record", {{"user", "99"}, {"was.level", "10"}, {"level", "20"}}, 404},
      {"no record named", {{"was.level", "10"}, {"level", "20"}}, 400},
  };
  for (const Case& c : kCases) {
    const WebResponse r = call("POST", "/desk/user/set", c.fields);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
    EXPECT_NE(r.body.find("<h1>Nothing written</h1>"), std::string::npos) << c.name << "\n" << r.body;
    EXPECT_EQ(readFile("Users.Bbs"), before) << c.name;
    EXPECT_EQ(history(), "") << c.name;
  }
}

TEST_F(DeskPagesTest, ASavedFormWritesTheChangedFieldsWithTheDeskInTheHistory) {
  const std::string page = call("GET", "/desk/user", {{"user", std::to_string(kNina + 1)}}).body;
  std::map<std::string, std::string> form{{"user", std::to_string(kNina + 1)}};
  for (const char* key : {"level", "city", "flags", "birthDate"}) {
    form[std::string("was.") + key] = formValue(page, key);
    form[key] = formValue(page, key);
  }
  form["level"] = "20";
  form["flags"] = "AB";
  const WebResponse r = call("POST", "/desk/user/set", form);
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/user?user=2&done=set");
  const UserRecord nina = storedUser(kNina);
  EXPECT_EQ(nina.level, 20);
  EXPECT_EQ(nina.flags, Flag(1) | Flag(2));
  EXPECT_EQ(std::string(nina.city), "Bergen");
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 1u) << history();
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop on the web desk");
  ASSERT_EQ(entries[0].changes.size(), 2u) << history();

  const std::string after = call("GET", "/desk/user", {{"user", "2"}, {"done", "set"}}).body;
  EXPECT_NE(after.find("The record is written."), std::string::npos);
  EXPECT_NE(after.find("sysop Sam Sysop on the web desk"), std::string::npos) << after;
  EXPECT_NE(after.find("level: 10 -&gt; 20"), std::string::npos) << after;
}

// Two sysops with the same page open: each form changes only what its sysop changed, and the
// second is told what the first changed meanwhile.
TEST_F(DeskPagesTest, TwoSysopsChangingOneUserAreMerged) {
  const std::string page = call("GET", "/desk/user", {{"user", "2"}}).body;
  auto formFrom = [&](std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> form{{"user", "2"}};
    for (const char* key : {"level", "city", "comment"}) {
      form[std::string("was.") + key] = formValue(page, key);
      form[key] = formValue(page, key);
    }
    for (const auto& [k, v] : changes) form[k] = v;
    return form;
  };
  const WebResponse first = call("POST", "/desk/user/set", formFrom({{"city", "Oslo"}}), "Sam Sysop");
  ASSERT_EQ(first.status, 303) << first.body;
  EXPECT_EQ(first.location.find("meanwhile"), std::string::npos);
  const WebResponse second =
      call("POST", "/desk/user/set", formFrom({{"level", "30"}, {"comment", "checked"}}), "Sue Second");
  ASSERT_EQ(second.status, 303) << second.body;
  EXPECT_EQ(second.location, "/desk/user?user=2&done=set&meanwhile=city");
  const UserRecord nina = storedUser(kNina);
  EXPECT_EQ(std::string(nina.city), "Oslo") << "the first sysop's change survives the second's form";
  EXPECT_EQ(nina.level, 30);
  EXPECT_EQ(std::string(nina.comment), "checked");
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].who, "sysop Sue Second on the web desk");
  const std::string told = call("GET", "/desk/user", {{"user", "2"}, {"done", "set"}, {"meanwhile", "city"}}).body;
  EXPECT_NE(told.find("Changed by someone else since this page was loaded: city."), std::string::npos) << told;
}

TEST_F(DeskPagesTest, RevertPutsTheRecordBackAndRefusesAStaleEntry) {
  const std::string page = call("GET", "/desk/user", {{"user", "2"}}).body;
  ASSERT_EQ(call("POST", "/desk/user/set", {{"user", "2"}, {"was.level", "10"}, {"level", "20"}}).status, 303);
  auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 1u);
  const std::string before = readFile("Users.Bbs");
  struct Case {
    const char* name;
    std::string entry, time;
  } kStale[] = {
      {"another time", "0", "2000-01-01T00:00:00+0000"},
      {"no such entry", "1", entries[0].time},
      {"no entry", "", entries[0].time},
  };
  for (const Case& c : kStale) {
    const WebResponse r = call("POST", "/desk/user/revert", {{"user", "2"}, {"entry", c.entry}, {"time", c.time}});
    EXPECT_EQ(r.status, 409) << c.name;
    EXPECT_NE(r.body.find("nothing written"), std::string::npos) << c.name << r.body;
    EXPECT_EQ(readFile("Users.Bbs"), before) << c.name;
  }
  const WebResponse r = call("POST", "/desk/user/revert", {{"user", "2"}, {"entry", "0"}, {"time", entries[0].time}});
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/user?user=2&done=reverted");
  EXPECT_EQ(storedUser(kNina).level, 10);
  entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].who, "sysop Sam Sysop on the web desk");
}

TEST_F(DeskPagesTest, DeleteFromTheQueueMarksTheUserAndGoesBack) {
  const WebResponse r = call("POST", "/desk/user/delete", {{"user", std::to_string(kNed + 1)}, {"from", "queue"}});
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/queue");
  EXPECT_TRUE(storedUser(kNed).attributes & USER_ATTR_DELETED);
  EXPECT_EQ(call("GET", "/desk/queue").body.find("Ned Newer"), std::string::npos);
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop on the web desk");
}

}  // namespace
