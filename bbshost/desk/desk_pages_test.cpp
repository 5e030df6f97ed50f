/*
 * Calls the page functions of the sysop's desk directly and checks what they answer and what they
 * leave on disk. Each fixture's call() looks a route up in DeskPageRoutes by method and path,
 * builds a DeskCall by hand and runs the page, so no server takes part. SetUp writes a
 * configuration, a user file and its index into the test's directory, and the tests then read back
 * the HTML, the user records, the history log and the message base. The first fixture covers the
 * queue, the user page, saving, reverting and deleting; the second adds validation templates.
 * Record numbers are from 0 in the stored file but from 1 in requests and pages.
 */
#include "bbshost/desk/desk_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bbshost/app/questionnaire.h"
#include "bbshost/store/user_history.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/users/users_command.h"
#include "templates/template_fixture.h"
#include "tests/harness.h"
#include "tests/jam_raw.h"
#include "tests/users_records.h"

namespace {

using bbshost::DeskCall;
using bbshost::WebRequest;
using bbshost::WebResponse;
using namespace users_test;

// Record numbers from 0, as the user file counts them (the pages show them from 1).
constexpr int kSam = 0, kNina = 1, kNed = 2, kNinaAgain = 3, kGone = 5;

// The order of the records written in SetUp must match the constants above: tests reach a stored
// record by constant and its page by constant plus one. Olga Old, at 4, has no constant of her
// own.
class DeskPagesTest : public ModuleTest {
 protected:
  void SetUp() override {
    // NewUserLevel decides who is in the queue, so the records at level 10 below depend on it.
    // DateOrder DMY is why the tests look for dates with the day first.
    writeFile("BBSHOST.CFG", "DateOrder DMY\nNewUserLevel 10\nSysopLevel 100\nAnswersDir ANSWERS\n");
    // AnswersDir above names this directory, so it has to stand before answer() appends to the
    // files in it.
    ASSERT_EQ(mkdir(path("ANSWERS").c_str(), 0700), 0);
    UserRecord sam = Blank("Sam Sysop");
    sam.level = 100;
    UserRecord nina = Blank("Nina Newcomer");
    nina.level = 10;
    // Dates hold day, month and years since 1900, so {20, 12, 126} is the 20-12-2026 the pages
    // show.
    nina.firstCallDate = {20, 12, 126};
    nina.timesCalled = 2;
    Put(nina.city, "Bergen");
    Put(nina.voicePhone, "555-0101");
    UserRecord ned = Blank("Ned Newer");
    ned.level = 10;
    // Two days after Nina's first call. Ned's record comes after hers in the file, so the queue
    // shows him first only if it sorts by date and does not just follow file order.
    ned.firstCallDate = {22, 12, 126};
    Put(ned.city, "Leeds");
    // Nina's second account: validated long ago, the same phone.
    UserRecord again = Blank("Nina Newcommer");
    // Above the new-user level, so this account can turn up in the queue only as a likely
    // duplicate of Nina and not as an entry of its own.
    again.level = 20;
    Put(again.voicePhone, "555-0101");
    UserRecord old = Blank("Olga Old");
    old.level = 20;
    UserRecord gone = Blank("Gina Gone");
    // At the new-user level on purpose: the deleted mark is then the one thing that keeps her out
    // of the queue.
    gone.level = 10;
    gone.attributes = USER_ATTR_DELETED;
    writeUsers({sam, nina, ned, again, old, gone});
    // The index is made from the user file, so this must come after writeUsers.
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  }

  // The page the route for method and path gives for a request, as the sysop whom.
  WebResponse call(const std::string& method, const std::string& pathName,
                   const std::map<std::string, std::string>& fields = {}, const std::string& whom = "Sam Sysop") {
    WebRequest request;
    request.method = method;
    request.path = pathName;
    (method == "GET" ? request.query : request.form) = fields;
    // The same token as the one in the DeskCall below. It goes in after the fields are copied,
    // because that assignment replaces the whole form.
    if (method == "POST") request.form["csrf"] = "token-1";
    // The record number stays kSam whatever name is passed, so a test can act as a sysop who has
    // no record, such as Sue Second.
    const DeskCall desk{request, dir, whom, kSam, "token-1", nullptr};
    for (const bbshost::DeskRoute& route : bbshost::DeskPageRoutes())
      if (method == route.method && pathName == route.path) return route.page(desk);
    // A path without a route fails the test but still returns a default response, so the caller's
    // own checks run on and report too.
    ADD_FAILURE() << "no route " << method << " " << pathName;
    return {};
  }
  // A value of the user page's form: what the browser would send back for a field left alone.
  static std::string formValue(const std::string& page, const std::string& key) {
    // The form carries the value each field had when the page was loaded under "was." and its key.
    // For name="was.level" value="10" the key "level" gives 10. The text comes back as the HTML
    // holds it, with entities not decoded.
    const std::string marker = "name=\"was." + key + "\" value=\"";
    const size_t at = page.find(marker);
    // Cannot be mistaken for an empty value, so a field missing from the form shows up in a
    // comparison.
    if (at == std::string::npos) return "<none>";
    // substr takes a length, while find gives a position in the whole page, so the start of the
    // value is subtracted from the position of its closing quote.
    return page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
  }
  // A log that does not exist reads as empty, so comparing with "" means that no history line was
  // written.
  std::string history() const { return fileExists("UserHist.Log") ? readFile("UserHist.Log") : ""; }
  // Answers as a registration writes them.
  void answer(const std::string& name, const std::vector<bbshost::QuestionnaireReply>& replies) {
    // Loads the configuration from the test's directory, so the answers land in the files that
    // AnswersDir leads to. The ASSERT macros return from this function alone and need it to be
    // void; the test that called it carries on after a failure.
    bbshost::HostConfigFile config;
    std::string problem;
    ASSERT_TRUE(config.load(dir));
    bbshost::QuestionnaireFiles files;
    ASSERT_TRUE(bbshost::FindQuestionnaireFiles(config, files, problem)) << problem;
    ASSERT_TRUE(bbshost::AppendQuestionnaireAnswers(files.answers, files.index, name, Today(), replies, &problem))
        << problem;
  }
};

TEST_F(DeskPagesTest, QueueListsTheNewUsersNewestFirstWithTheirDuplicates) {
  // Answers are filed under the caller's name, not a record number, so the name must be spelled as
  // in the user record.
  answer("Ned Newer", {{"Where did you hear of us?", "A friend"}});
  answer("Nina Newcomer", {{"Where did you hear of us?", "The BBS list"}, {"Your age?", "36"}});
  const WebResponse r = call("GET", "/desk/queue");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& b = r.body;
  EXPECT_NE(b.find("<h1>Validation queue</h1>"), std::string::npos);
  EXPECT_NE(b.find("2 users wait at the new-user level 10"), std::string::npos) << b;
  // Offsets in the page stand in for its layout: whatever belongs to Ned must lie before Nina's
  // name, and whatever belongs to Nina after it. The angle brackets make the match the whole text
  // of an element.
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
  // Each one's answers under their name, as the answer viewer shows them.
  const size_t ninaAnswers = b.find("  The BBS list\n"), nedAnswers = b.find("  A friend\n");
  ASSERT_NE(ninaAnswers, std::string::npos) << b;
  ASSERT_NE(nedAnswers, std::string::npos) << b;
  EXPECT_GT(ninaAnswers, nina);
  EXPECT_LT(nedAnswers, nina);
  // The search starts at Nina's first answer, so a question printed before it would not count.
  EXPECT_NE(b.find("Your age?\n  36\n", ninaAnswers), std::string::npos) << b;
  // Nina's likely second account, under Nina and not under Ned.
  const size_t twin = b.find("/desk/user?user=" + std::to_string(kNinaAgain + 1) + "\">Nina Newcommer</a>");
  ASSERT_NE(twin, std::string::npos) << b;
  // Ned comes first on the page, so a link after Nina's name lies in her part and not in his.
  EXPECT_GT(twin, nina);
  EXPECT_NE(b.find("same voice phone", twin), std::string::npos) << b;
  // A delete form for each, carrying the CSRF token.
  EXPECT_NE(b.find("name=\"user\" value=\"" + std::to_string(kNed + 1) + "\""), std::string::npos);
  EXPECT_NE(b.find("name=\"csrf\" value=\"token-1\""), std::string::npos);
}

// Markup in user data and in what the browser sends is text on every page.
TEST_F(DeskPagesTest, EveryValueIsEscaped) {
  // The name, the city, the comment and the answer below each carry characters that HTML would
  // read as markup.
  UserRecord script = Blank("<script>");
  script.level = 10;
  Put(script.city, "\"><img onerror>");
  Put(script.comment, "a&b 'c'");
  std::vector<UserRecord> all;
  // writeUsers is given the whole file, so the six stored records are read back first and the new
  // one goes behind them.
  for (int i = 0; i <= kGone; ++i) all.push_back(storedUser(i));
  all.push_back(script);
  writeUsers(all);
  answer("<script>", {{"Who are you?", "\"><img onerror>"}});
  // The new record is at 6 counted from 0, one past kGone, and the pages count from 1: 5 + 2 = 7.
  const std::string record = std::to_string(kGone + 2);
  // The cases bring the markup in by different ways: from the stored record, from the search text,
  // and from a posted value that is refused.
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
    // Without this check a page that simply left the value out would pass the two above.
    EXPECT_NE(r.body.find("&lt;script&gt;"), std::string::npos) << c.name << "\n" << r.body;
  }
  const std::string queue = call("GET", "/desk/queue").body;
  EXPECT_NE(queue.find("  &quot;&gt;&lt;img onerror&gt;\n"), std::string::npos) << "the answer, escaped\n" << queue;
  const std::string page = call("GET", "/desk/user", {{"user", record}}).body;
  EXPECT_NE(page.find("&quot;&gt;&lt;img onerror&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("a&amp;b &#39;c&#39;"), std::string::npos) << page;
}

TEST_F(DeskPagesTest, UserPageShowsEveryFieldInTheFormAndNoPassword) {
  // A password is stored so that there is something the page could show; the whole file is then
  // written again with this one record changed.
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
  // The password field is there for typing a new one, but it comes up empty even though the record
  // has a password.
  EXPECT_NE(r.body.find("name=\"password\" value=\"\""), std::string::npos);
  EXPECT_NE(r.body.find("No change is kept."), std::string::npos);
}

// Found as `users find` finds: a number, the index's exact match, the tolerant pass.
TEST_F(DeskPagesTest, TheUserPageFindsAsUsersFindDoes) {
  // One match opens the user's page, several give a list of links, and none gives 404. Records
  // count from 1 here, so "3" is Ned, stored at 2, and "99" is past the end of a file of six.
  struct Case {
    const char* name;
    std::string find;
    int status;
    std::vector<std::string> shown, notShown;
  } kCases[] = {
      {"a number", "3", 200, {"<h1>Ned Newer <small>record 3</small></h1>"}, {}},
      {"a name in another case", "NED NEWER", 200, {"<h1>Ned Newer <small>record 3</small></h1>"}, {}},
      {"misspelt, one like it", "Olga Olt", 200, {"<h1>Olga Old <small>record 5</small></h1>"}, {}},
      {"several like it",
       "nina newcomr",
       200,
       {"<h1>Users like nina newcomr</h1>", ">Nina Newcomer</a> (record 2, name",
        ">Nina Newcommer</a> (record 4, name"},
       {"Ned Newer"}},
      {"nobody", "Zebedee", 404, {"no user like &quot;Zebedee&quot; at rate 75"}, {}},
      {"no such number", "99", 404, {"no record 99"}, {}},
  };
  for (const Case& c : kCases) {
    const WebResponse r = call("GET", "/desk/user", {{"find", c.find}});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
    for (const std::string& text : c.shown) EXPECT_NE(r.body.find(text), std::string::npos) << c.name << "\n" << r.body;
    for (const std::string& text : c.notShown) EXPECT_EQ(r.body.find(text), std::string::npos) << c.name;
  }
}

// A form is all or nothing, checked as `users set` checks it.
TEST_F(DeskPagesTest, ARefusedValueWritesNothing) {
  const std::string before = readFile("Users.Bbs");
  const std::string user = std::to_string(kNina + 1);
  // A value or record number that is malformed or out of range gives 400, and record 99 gives 404.
  // A two-character password and a name that another user holds, here in another case, give 409.
  // In the second case the city is good and the level is not, so a page that wrote field by field
  // would be caught.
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
    // Compares the whole file byte for byte, so a change to another user's record would show as
    // well.
    EXPECT_EQ(readFile("Users.Bbs"), before) << c.name;
    EXPECT_EQ(history(), "") << c.name;
  }
}

TEST_F(DeskPagesTest, ASavedFormWritesTheChangedFieldsWithTheDeskInTheHistory) {
  const std::string page = call("GET", "/desk/user", {{"user", std::to_string(kNina + 1)}}).body;
  std::map<std::string, std::string> form{{"user", std::to_string(kNina + 1)}};
  // Sends each field with its loaded value beside it, as a browser does for fields left alone.
  // City and birthDate stay equal to their "was." values and must not count as changes.
  for (const char* key : {"level", "city", "flags", "birthDate"}) {
    form[std::string("was.") + key] = formValue(page, key);
    form[key] = formValue(page, key);
  }
  form["level"] = "20";
  form["flags"] = "AB";
  const WebResponse r = call("POST", "/desk/user/set", form);
  // A 303 makes the browser fetch the location with GET, so reloading the resulting page does not
  // post the form again.
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/user?user=2&done=set");
  const UserRecord nina = storedUser(kNina);
  EXPECT_EQ(nina.level, 20);
  // Flag letters count from A as 1, so "AB" is flags 1 and 2.
  EXPECT_EQ(nina.flags, Flag(1) | Flag(2));
  EXPECT_EQ(std::string(nina.city), "Bergen");
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 1u) << history();
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop on the web desk");
  // Four fields were sent but only level and flags differ from their loaded values, so the entry
  // holds two changes.
  ASSERT_EQ(entries[0].changes.size(), 2u) << history();

  // Follows the redirect by hand, with the query that the location above carries.
  const std::string after = call("GET", "/desk/user", {{"user", "2"}, {"done", "set"}}).body;
  EXPECT_NE(after.find("The record is written."), std::string::npos);
  EXPECT_NE(after.find("sysop Sam Sysop on the web desk"), std::string::npos) << after;
  EXPECT_NE(after.find("level: 10 -&gt; 20"), std::string::npos) << after;
}

// Two sysops with the same page open: each form changes only what its sysop changed, and the
// second is told what the first changed meanwhile.
TEST_F(DeskPagesTest, TwoSysopsChangingOneUserAreMerged) {
  // Loaded once, before either form is posted, so both forms start from the same values.
  const std::string page = call("GET", "/desk/user", {{"user", "2"}}).body;
  // Fills in the loaded values first and then lays the sysop's changes over them. The "was."
  // values stay as loaded, which is how the page can tell a change from a field sent back
  // untouched.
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
  // The second form still sends city as Bergen with was.city Bergen, while the record by now says
  // Oslo. The city is therefore no change of Sue's, keeps its new value and is named as changed
  // meanwhile.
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
  // Makes the one history entry that the rest of the test reverts, taking the level from 10 to 20.
  ASSERT_EQ(call("POST", "/desk/user/set", {{"user", "2"}, {"was.level", "10"}, {"level", "20"}}).status, 303);
  auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  ASSERT_EQ(entries.size(), 1u);
  const std::string before = readFile("Users.Bbs");
  // A revert names its entry by position, from 0 in this user's history, and by time, and both
  // must fit. The first case has the right position with a wrong time, the others the right time
  // with a position that is past the end or empty.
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
    // The copy was taken after the level became 20, so a refused revert must leave that level in
    // place.
    EXPECT_EQ(readFile("Users.Bbs"), before) << c.name;
  }
  const WebResponse r = call("POST", "/desk/user/revert", {{"user", "2"}, {"entry", "0"}, {"time", entries[0].time}});
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/user?user=2&done=reverted");
  EXPECT_EQ(storedUser(kNina).level, 10);
  entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNina);
  // A revert adds an entry of its own and does not remove the one it undoes, so the history grows
  // from one to two.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].who, "sysop Sam Sysop on the web desk");
}

TEST_F(DeskPagesTest, DeleteFromTheQueueMarksTheUserAndGoesBack) {
  const WebResponse r = call("POST", "/desk/user/delete", {{"user", std::to_string(kNed + 1)}, {"from", "queue"}});
  ASSERT_EQ(r.status, 303) << r.body;
  // The form says it came from the queue, and the redirect leads back there.
  EXPECT_EQ(r.location, "/desk/queue");
  // Deleting sets a mark and leaves the record in the file, so it can still be read at its old
  // number.
  EXPECT_TRUE(storedUser(kNed).attributes & USER_ATTR_DELETED);
  EXPECT_EQ(call("GET", "/desk/queue").body.find("Ned Newer"), std::string::npos);
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), kNed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop on the web desk");
}

}  // namespace

namespace {

using bbshost::DeskCall;
using bbshost::WebRequest;
using bbshost::WebResponse;
using namespace users_test;

// A BBS with templates: 1 gives an expiration, 2 has markup in its name, 3 is marked deleted.
class DeskValidateTest : public TemplateTest {
 protected:
  void SetUp() override {
    // Level 10 puts Nina, Olga and Nina's twin in the queue. Area 1 gives the message base that
    // posted() reads, so the two paths must stay the same.
    writeFile("BBSHOST.CFG", "SysopName Sam Sysop\nDateOrder DMY\nNewUserLevel 10\nArea 1 MSGS/SYSOP Sysop messages\n");
    writeTemplates(NewCaller(), Markup());
    writeFile("VALIDATE.001", "Welcome, new caller.\n");
    UserRecord sam = Blank("Sam Sysop");
    sam.level = 100;
    UserRecord nina = Blank("Nina Newcomer");
    nina.level = 10;
    // Flag 5 is E, which the first template switches off, so applying it has a flag to clear.
    nina.flags = Flag(5);
    UserRecord olga = Blank("Olga Expiring");
    olga.level = 10;
    // Olga already has an expiration, 1 February 2027 and then level 2, and the first template
    // brings its own. That clash is what raises the question on the page; Nina has none and is
    // validated at once.
    olga.expirationDate = {1, 2, 127};
    olga.expirationLevel = 2;
    // Nina's twin, validated by the command line to compare with.
    writeUsers({sam, nina, olga, nina});
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  }
  // The queue test spells these values out as the button's text: flags 1 and 2 as +AB, flag 5 as
  // -E, subscribe 3 as three months, and expirationLevel 5 as the level after that. A change here
  // needs the same change there.
  static ValidateTemplate NewCaller() {
    ValidateTemplate t = MakeTemplate("New caller", 20);
    t.logLevel = 1;
    t.flagsOn = Flag(1) | Flag(2);
    t.flagsOff = Flag(5);
    t.subscribe = 3;
    t.expirationLevel = 5;
    t.attributes = TEMPLATE_NO_KILL;
    return t;
  }
  static ValidateTemplate Markup() { return MakeTemplate("<b>Regular", 50); }
  // The tests choose the first two templates, while the third is marked deleted each time, so a
  // deleted one is there whatever a test passes.
  void writeTemplates(const ValidateTemplate& first, const ValidateTemplate& second) {
    ValidateTemplate deleted = MakeTemplate("Old one", 99);
    deleted.attributes = TEMPLATE_DELETED;
    templates({first, second, deleted});
  }
  WebResponse call(const std::string& method, const std::string& pathName,
                   const std::map<std::string, std::string>& fields = {}) {
    WebRequest request;
    request.method = method;
    request.path = pathName;
    (method == "GET" ? request.query : request.form) = fields;
    const DeskCall desk{request, dir, "Sam Sysop", 0, "token-1", nullptr};
    for (const bbshost::DeskRoute& route : bbshost::DeskPageRoutes())
      if (method == route.method && pathName == route.path) return route.page(desk);
    ADD_FAILURE() << "no route " << method << " " << pathName;
    return {};
  }
  std::vector<jam_raw::RawPosted> posted() const { return jam_raw::ReadBase(dir + "MSGS/SYSOP"); }
};

TEST_F(DeskValidateTest, TheQueueHasAButtonPerTemplateInUseSayingWhatItSets) {
  const WebResponse r = call("GET", "/desk/queue");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& b = r.body;
  // A button's value is the template's number and its name. The name lets the click be refused
  // when another template has taken that number.
  EXPECT_NE(b.find("value=\"1:New caller\""), std::string::npos) << b;
  EXPECT_NE(b.find("value=\"2:&lt;b&gt;Regular\""), std::string::npos) << b;
  EXPECT_EQ(b.find("<b>"), std::string::npos);
  EXPECT_EQ(b.find("Old one"), std::string::npos) << "a deleted template has no button";
  EXPECT_NE(b.find("level 20, log level NORMAL, flags +AB, flags -E, expires in 3 months, then level 5, switches on: "
                   "NoKill (the others off)"),
            std::string::npos)
      << b;
  // One form of buttons for each of the three in the queue.
  size_t forms = 0;
  // Starting again one character past each match counts every occurrence of the form's address
  // once.
  for (size_t at = b.find("/desk/queue/validate"); at != std::string::npos; at = b.find("/desk/queue/validate", at + 1))
    ++forms;
  EXPECT_EQ(forms, 3u);
}

TEST_F(DeskValidateTest, AButtonAppliesTheTemplateAsUsersValidateDoes) {
  const WebResponse r = call("POST", "/desk/queue/validate", {{"user", "2"}, {"template", "1:New caller"}});
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.location, "/desk/queue?done=validated&user=2");
  // Validates record 4, which began as an exact copy of record 2, with the same template from the
  // command line.
  Result command;
  command.code = bbshost::RunUsersCommand({"validate", "4", "--template", "1", "--dir", dir}, command.out, command.err,
                                          std::time(nullptr));
  ASSERT_EQ(command.code, 0) << command.err;
  const UserRecord desk = storedUser(1), line = storedUser(3);
  EXPECT_EQ(desk.level, 20);
  // The twins were equal to begin with, so any differing byte comes from a difference between the
  // two ways of validating. The comparison covers the whole record, including bytes behind the end
  // of its strings.
  EXPECT_EQ(std::memcmp(&desk, &line, sizeof desk), 0) << "the desk and the command line leave the same record";
  const auto messages = posted();
  // One message comes from the desk and one from the command line, and the twins share a name, so
  // the texts must be equal too.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].header.to, "Nina Newcomer");
  EXPECT_EQ(messages[0].text, messages[1].text);
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop on the web desk");
  EXPECT_NE(call("GET", "/desk/queue", {{"done", "validated"}, {"user", "2"}}).body.find("Record 2 is validated."),
            std::string::npos);
}

// What the page showed is what a click applies, or nothing.
TEST_F(DeskValidateTest, ATemplateChangedSinceThePageWasLoadedIsNotApplied) {
  const std::string users = readFile("Users.Bbs");
  // Differs from the button's template in nothing but the name, so only a check of the name can
  // catch it.
  ValidateTemplate renamed = NewCaller();
  std::snprintf(renamed.name, sizeof renamed.name, "%s", "Visitor");
  ValidateTemplate deleted = NewCaller();
  deleted.attributes |= TEMPLATE_DELETED;
  // A number that no longer holds the named template gives 409; a number that names no template,
  // or a value without a number, gives 400.
  struct Case {
    const char* name;
    ValidateTemplate first;
    std::string button;
    int status;
  } kCases[] = {
      {"deleted", deleted, "1:New caller", 409},           {"another in its place", renamed, "1:New caller", 409},
      {"emptied", DefaultTemplate(), "1:New caller", 409}, {"no such number", NewCaller(), "65:New caller", 400},
      {"no number", NewCaller(), "New caller", 400},
  };
  for (const Case& c : kCases) {
    // Rewrites the template file between the page and the click. The user file need not be reset
    // between cases, since a refusal must leave it as it was.
    writeTemplates(c.first, Markup());
    const WebResponse r = call("POST", "/desk/queue/validate", {{"user", "2"}, {"template", c.button}});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
    EXPECT_NE(r.body.find("<h1>Nothing written</h1>"), std::string::npos) << c.name << "\n" << r.body;
    EXPECT_EQ(readFile("Users.Bbs"), users) << c.name;
    // Validating would also post a message and add a history line, so a refusal must leave neither
    // behind.
    EXPECT_TRUE(posted().empty()) << c.name;
    EXPECT_FALSE(fileExists("UserHist.Log")) << c.name;
  }
}

TEST_F(DeskValidateTest, TheExpirationQuestionIsAskedOnThePage) {
  const std::string users = readFile("Users.Bbs");
  // Answered with 200 and a page that asks, not with a redirect, because the sysop has yet to
  // choose.
  const WebResponse asked = call("POST", "/desk/queue/validate", {{"user", "3"}, {"template", "1:New caller"}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_NE(asked.body.find("<h1>The expiration</h1>"), std::string::npos);
  // The page asks with buttons, so the name of the command line's option must not appear in its
  // text.
  EXPECT_EQ(asked.body.find("--keep-expiration"), std::string::npos) << asked.body;
  EXPECT_NE(asked.body.find("name=\"expiration\" value=\"keep\""), std::string::npos) << asked.body;
  EXPECT_NE(asked.body.find("name=\"expiration\" value=\"set\""), std::string::npos);
  EXPECT_NE(asked.body.find(">Keep the expiration</button>"), std::string::npos);
  EXPECT_EQ(readFile("Users.Bbs"), users) << "nothing written before the answer";
  EXPECT_TRUE(posted().empty());

  // The answer repeats the user and the template and adds the choice, so the second request is
  // complete in itself.
  const WebResponse kept =
      call("POST", "/desk/queue/validate", {{"user", "3"}, {"template", "1:New caller"}, {"expiration", "keep"}});
  ASSERT_EQ(kept.status, 303) << kept.body;
  const UserRecord olga = storedUser(2);
  EXPECT_EQ(olga.level, 20);
  EXPECT_EQ(olga.expirationDate.year, 127);
  // Still Olga's own level and not the template's 5: keeping covers both the date and the level
  // that follows it, while the rest of the template, such as level 20, is applied.
  EXPECT_EQ(olga.expirationLevel, 2);
}

}  // namespace
