// The desk's pages. Every value from the user file is CP437 bytes: shown as the PC's glyphs in
// UTF-8 and HTML-escaped, so that no byte of a name or an answer is markup. Every change goes
// through ChangeRecord, the users commands' one write, with the desk's sysop as the writer.
#include "bbshost/desk/desk_pages.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/desk/desk_answers.h"
#include "bbshost/store/record_fields.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_history.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_duplicates.h"
#include "bbshost/users/users_write.h"

namespace bbshost {

namespace {

using users::FieldText;
using users::GlyphText;
using users::Record;

// Bytes of the user file as HTML text.
std::string Html(const std::string& bytes) { return HtmlEscaped(GlyphText(bytes, true)); }

// The forms built by DeleteForm, ValidateForm, FieldsForm and HistoryList all start with this
// field; a new POST form on these pages needs it as well.
std::string CsrfField(const DeskCall& call) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + HtmlEscaped(call.csrf) + "\">";
}

// Escapes both name and value, so callers pass plain UTF-8 text; text that is already HTML would
// be escaped twice.
std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + HtmlEscaped(name) + "\" value=\"" + HtmlEscaped(value) + "\">";
}

// A command's error lines as the sysop reads them on a page: without the program's prefix.
std::string Reason(const std::string& err) {
  std::string s;
  size_t at = 0;
  while (at < err.size()) {
    // A last line without a line feed runs to the end of err, so it is kept; at then becomes
    // err.size() + 1 and the loop ends.
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    // One prefix at most is taken off a line, and only at its start: "bbshost users: no such
    // record" becomes "no such record". A line that holds nothing else becomes empty and gives no
    // paragraph.
    for (const char* prefix : {"bbshost users: ", "bbshost: "})
      if (line.rfind(prefix, 0) == 0) {
        line.erase(0, std::strlen(prefix));
        break;
      }
    if (!line.empty()) s += "<p class=\"said\">" + HtmlEscaped(line) + "</p>\n";
    at = end + 1;
  }
  return s;
}

// The body goes out as it is, so whatever a caller puts in it must already be HTML.
WebResponse Page(int status, const std::string& body) {
  WebResponse r;
  r.status = status;
  r.body = body;
  return r;
}

// Heading, err and back are plain text and are escaped here or in Reason. Without a back address
// the page has no link.
WebResponse Refused(int status, const std::string& heading, const std::string& err, const std::string& back = {}) {
  std::string body = "<h1>" + HtmlEscaped(heading) + "</h1>\n" + Reason(err);
  if (!back.empty()) body += "<p><a href=\"" + HtmlEscaped(back) + "\">Back</a></p>\n";
  return Page(status, body);
}

// Status 303 makes the browser fetch location with a GET, so that reloading the page after a
// change does not send the form again.
WebResponse SeeOther(const std::string& location) {
  WebResponse r;
  r.status = 303;
  r.location = location;
  return r;
}

// The value of name in fields, or empty.
std::string ValueOf(const std::map<std::string, std::string>& fields, const std::string& name) {
  // A missing field and an empty one look the same here. SetPost needs to tell them apart and uses
  // find on the form itself.
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// A record number as the pages give it (from 1, as the editor shows it); -1 when there is none.
int RecordNumberOf(const std::map<std::string, std::string>& fields) {
  // Pages count records from 1, the code from 0: "1" gives 0. Text that is no number, 0, or a
  // number above kMaxRecords gives -1, which callers must check before using the number.
  long n = 0;
  if (!users::ParseNumber(ValueOf(fields, "user"), 1, UserFile::kMaxRecords, n)) return -1;
  return static_cast<int>(n - 1);
}

// Takes the number counted from 0 and writes it counted from 1, the inverse of RecordNumberOf. The
// address already has its "?", so callers add further parameters with "&".
std::string UserLink(int number) { return "/desk/user?user=" + std::to_string(number + 1); }

// On false, failed holds the finished error page and the caller returns it at once; config is then
// not to be used.
bool LoadConfig(const DeskCall& call, HostConfigFile& config, WebResponse& failed) {
  std::string err;
  int code = 0;
  if (users::LoadBoard(call.bbsDir, config, err, code)) return true;
  failed = Refused(500, "The BBS cannot be read", err);
  return false;
}

// Later first call first; of one day, the later record.
bool Newer(const Record& a, const Record& b) {
  // The record number settles equal dates, and comparing a record with itself gives false, which
  // is the strict order std::sort requires.
  const PackedDate &x = a.user.firstCallDate, &y = b.user.firstCallDate;
  if (x.year != y.year) return x.year > y.year;
  if (x.month != y.month) return x.month > y.month;
  if (x.day != y.day) return x.day > y.day;
  return a.number > b.number;
}

// The fields a sysop judges a new caller by, as `users show` names and shows them.
constexpr const char* kJudgedFields[] = {"name",      "city",          "voicePhone", "dataPhone",
                                         "birthDate", "firstCallDate", "timesCalled"};

// The number is counted from 0. DeletePost reads from to choose where to go afterwards: "queue"
// returns to the queue, any other word to the user's page.
std::string DeleteForm(const DeskCall& call, int number, const char* from) {
  return "<form method=\"post\" action=\"/desk/user/delete\">" + CsrfField(call) +
         Hidden("user", std::to_string(number + 1)) + Hidden("from", from) +
         "<button type=\"submit\">Delete</button></form>\n";
}

// Declared ahead because QueuePage uses it before its definition.
std::string DoneText(const std::map<std::string, std::string>& query);

// A template's name as the validator lists it: its bytes up to the terminator.
std::string TemplateName(const ValidateTemplate& t) { return std::string(t.name, strnlen(t.name, sizeof t.name)); }

// What applying the template does to a user, in the order the validation applies it.
std::string TemplateSummary(const ValidateTemplate& t) {
  // A zero in the template means that the step is left out: level 0 reads "level kept", and 0 in
  // the flags or the netmail credit adds no words. For example, level 20 with subscribe 1 and
  // expirationLevel 10 reads "level 20", then "expires in 1 month, then level 10".
  std::string s = t.level ? "level " + std::to_string(t.level) : std::string("level kept");
  if (const char* word = users::LogLevelWord(t.logLevel)) s += ", log level " + std::string(word);
  if (t.flagsOn) s += ", flags +" + users::SetFlagLetters(t.flagsOn);
  if (t.flagsOff) s += ", flags -" + users::SetFlagLetters(t.flagsOff);
  if (t.subscribe)
    s += ", expires in " + std::to_string(t.subscribe) + (t.subscribe == 1 ? " month" : " months") +
         (t.expirationLevel ? ", then level " + std::to_string(t.expirationLevel) : std::string());
  else
    s += ", no expiration";
  if (t.netmailCredit) s += ", netmail credit " + std::to_string(t.netmailCredit);
  // Only these five attribute bits are described; any other bit set in the template's attributes
  // is masked off and does not show in the summary.
  constexpr uint32_t kSwitches =
      TEMPLATE_HIDDEN | TEMPLATE_ATTENTION | TEMPLATE_NO_KILL | TEMPLATE_NOT_IN_TOPS | TEMPLATE_IGNORE_DL;
  std::string on;
  for (const std::string& word : users::AttributeWords(t.attributes & kSwitches)) on += (on.empty() ? "" : " ") + word;
  s += on.empty() ? ", every switch off" : ", switches on: " + on + " (the others off)";
  return s;
}

// The value a template's button sends: its number and its name as the page showed it, so that
// a template changed or deleted before the click is not applied in its place.
std::string TemplateButtonValue(const users::TemplateChoice& c) {
  // Template 3 named "Regular" gives "3:Regular". ValidatePost builds the same string from the
  // template as it is then and compares the two whole, so both sides must go through this
  // function.
  return std::to_string(c.number) + ":" + GlyphText(TemplateName(c.values), true);
}

// A button per template; with an expiration answer, the one button says it (label).
std::string ValidateForm(const DeskCall& call, int number, const std::vector<users::TemplateChoice>& templates,
                         const std::string& expiration = {}, const std::string& label = {}) {
  // The buttons share the name "template" and a browser sends only the one clicked, so one form
  // serves the whole list. The expiration answer travels as a hidden field, and is left out on the
  // queue page, where the question has not been asked yet.
  std::string s = "<form method=\"post\" action=\"/desk/queue/validate\" class=\"templates\">" + CsrfField(call) +
                  Hidden("user", std::to_string(number + 1));
  if (!expiration.empty()) s += Hidden("expiration", expiration);
  for (const users::TemplateChoice& c : templates)
    s += "<button type=\"submit\" name=\"template\" value=\"" + HtmlEscaped(TemplateButtonValue(c)) + "\" title=\"" +
         HtmlEscaped(TemplateSummary(c.values)) + "\">" +
         (label.empty() ? Html(TemplateName(c.values)) : HtmlEscaped(label)) + "</button> ";
  return s + "</form>\n";
}

// Picks the waiting users out of one read of the user file, gathers their likely duplicates, the
// templates and the questionnaire answers, and only then writes a section for each user. A
// configuration or user file that cannot be read ends the page; trouble with templates or answers
// is shown on it and the rest still appears.
WebResponse QueuePage(const DeskCall& call) {
  WebResponse failed;
  HostConfigFile config;
  if (!LoadConfig(call, config, failed)) return failed;
  UserFile file(config.userFilePath());
  std::vector<Record> all;
  std::string err;
  // One read of the file serves both the queue and the comparison against everyone.
  if (!users::ReadAll(file, all, err)) return Refused(500, "The user file cannot be read", err);
  // Holds positions in all, not record numbers. The duplicate pairs and the keys of alike use the
  // same positions, so all must not be reordered; only this list is sorted.
  std::vector<size_t> waiting;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].user.level == config.newUserLevel && !users::Deleted(all[i].user)) waiting.push_back(i);
  std::sort(waiting.begin(), waiting.end(), [&](size_t a, size_t b) { return Newer(all[a], all[b]); });

  // The pointers lead into duplicates.pairs. That is why duplicates is declared out here and not
  // in the block below: it has to live, unchanged, until the sections are written.
  std::map<size_t, std::vector<std::pair<size_t, const users::DuplicatePair*>>> alike;
  users::DuplicateResult duplicates;
  // With nobody waiting there is nothing to show duplicates for, so the comparison of the whole
  // file is skipped.
  if (!waiting.empty()) {
    const users::SearchSettings search = users::EditorSearchSettings(config);
    users::DuplicateSettings settings;
    // The rate and the alias setting are those of the editor's search, which UserPage uses as
    // well, so both pages judge likeness by the same settings.
    settings.rate = static_cast<int>(search.rate);
    settings.aliases = search.alias;
    duplicates = users::FindDuplicates(all, settings);
    const std::set<size_t> queued(waiting.begin(), waiting.end());
    // A pair is kept under each of its users who waits. If position 9 waits and position 4 does
    // not, the pair goes under 9 only, naming 4; if both wait, each section names the other.
    for (const users::DuplicatePair& p : duplicates.pairs) {
      if (queued.count(p.first)) alike[p.first].emplace_back(p.second, &p);
      if (queued.count(p.second)) alike[p.second].emplace_back(p.first, &p);
    }
  }

  std::vector<users::TemplateChoice> templates;
  std::string templateProblem;
  // The result is not needed here: a failure leaves its text in templateProblem, which the page
  // shows, and users can still be looked at and deleted.
  if (!waiting.empty()) users::ChoosableTemplates(call.bbsDir, std::time(nullptr), templates, templateProblem);

  // Built once, before the loop over the users, because its constructor reads the whole
  // questionnaire index; of() then looks up each name in memory.
  const DeskAnswers answers(config);
  std::string body = "<h1>Validation queue</h1>\n" + DoneText(call.request.query);
  body += "<p>" + std::to_string(waiting.size()) + (waiting.size() == 1 ? " user waits" : " users wait") +
          " at the new-user level " + std::to_string(config.newUserLevel) + ", the newest first.</p>\n";
  if (!waiting.empty()) {
    body += Reason(templateProblem);
    // Said only when the list was read without a problem and is empty; otherwise the problem above
    // already explains why no buttons follow.
    if (templates.empty() && templateProblem.empty()) body += "<p class=\"said\">No template is in use.</p>\n";
    if (!templates.empty()) {
      body += "<details><summary>The templates</summary>\n<dl class=\"templates\">\n";
      for (const users::TemplateChoice& c : templates)
        body += "<dt>" + std::to_string(c.number) + " " + Html(TemplateName(c.values)) + "</dt><dd>" +
                HtmlEscaped(TemplateSummary(c.values)) + "</dd>\n";
      body += "</dl></details>\n";
    }
  }
  for (const size_t i : waiting) {
    const Record& r = all[i];
    const std::vector<users::ShownField> shown = users::ShowFields(r.user, config, true);
    body += "<section class=\"caller\">\n<h2><a href=\"" + UserLink(r.number) + "\">" + Html(FieldText(r.user.name)) +
            "</a> <small>record " + std::to_string(r.number + 1) + "</small></h2>\n<dl>\n";
    // The outer loop runs over kJudgedFields so that its order decides the order on the page, not
    // that of ShowFields. A key that ShowFields does not give is passed over.
    for (const char* key : kJudgedFields)
      for (const users::ShownField& f : shown)
        if (f.key == key) body += "<dt>" + HtmlEscaped(f.label) + "</dt><dd>" + Html(f.text) + "</dd>\n";
    body += "</dl>\n<h3>Questionnaire</h3>\n";
    // The problem concerns the questionnaire files as a whole, so it appears under each user in
    // place of the answers. "No answers" is said only when the files could be used and had none
    // for this name.
    if (!answers.problem().empty()) {
      body += "<p class=\"said\">" + HtmlEscaped(answers.problem()) + "</p>\n";
    } else if (const auto records = answers.of(FieldText(r.user.name)); records.empty()) {
      body += "<p>No answers.</p>\n";
    } else {
      for (const std::vector<std::string>& lines : records) {
        body += "<pre class=\"answers\">";
        for (const std::string& line : lines) body += Html(line) + "\n";
        body += "</pre>\n";
      }
    }
    body += "<h3>Likely duplicates</h3>\n";
    // Looked up with find, because operator[] would add an empty entry, and a user without
    // duplicates would then get an empty list instead of "None."
    const auto found = alike.find(i);
    if (found == alike.end()) {
      body += "<p>None.</p>\n";
    } else {
      body += "<ul class=\"duplicates\">\n";
      for (const auto& [other, pair] : found->second) {
        std::string reasons;
        for (const users::DuplicateReason& reason : pair->reasons)
          reasons += (reasons.empty() ? "" : ", ") + users::ReasonText(reason);
        body += "<li><a href=\"" + UserLink(all[other].number) + "\">" + Html(FieldText(all[other].user.name)) +
                "</a> (record " + std::to_string(all[other].number + 1) + "): " + HtmlEscaped(reasons) + "</li>\n";
      }
      body += "</ul>\n";
    }
    // Without templates the form would have no button, so it is left out; deleting stays possible.
    if (!templates.empty()) body += ValidateForm(call, r.number, templates);
    body += DeleteForm(call, r.number, "queue") + "</section>\n";
  }
  return Page(200, body);
}

// The message a change's redirect leaves for the page it goes to.
std::string DoneText(const std::map<std::string, std::string>& query) {
  // Only the words listed here produce a message. Any other value of done, or none, gives an empty
  // string, so the page can always add the result.
  const std::string done = ValueOf(query, "done");
  std::string s;
  if (done == "set") s = "The record is written.";
  if (done == "unchanged") s = "Nothing was changed; nothing written.";
  if (done == "deleted") s = "The user is marked deleted.";
  if (done == "reverted") s = "The change is reverted.";
  if (done == "validated") s = "Record " + ValueOf(query, "user") + " is validated.";
  // Returning here also drops meanwhile, which is shown only together with a known done word.
  if (s.empty()) return {};
  std::string out = "<p class=\"done\">" + HtmlEscaped(s) + "</p>\n";
  if (const std::string meanwhile = ValueOf(query, "meanwhile"); !meanwhile.empty())
    out += "<p class=\"meanwhile\">Changed by someone else since this page was loaded: " + HtmlEscaped(meanwhile) +
           ". Fields you changed as well now hold your values; the others kept theirs.</p>\n";
  return out;
}

// FieldsForm uses this to choose between an input and plain output, and SetPost to choose what it
// accepts. Both must ask the same question, or the form would offer fields that the save passes
// over.
bool Settable(const std::string& key) {
  for (const UserField& f : UserFields())
    if (f.settable() && key == f.name) return true;
  return false;
}

// Each settable field is sent twice: as the input, and as a hidden "was." field with the value
// shown. SetPost compares the two to find what the sysop changed, and compares "was." with the
// record to find what others changed.
std::string FieldsForm(const DeskCall& call, const Record& r, const HostConfigFile& config) {
  std::string s = "<h2>Fields</h2>\n<form method=\"post\" action=\"/desk/user/set\" class=\"fields\">" +
                  CsrfField(call) + Hidden("user", std::to_string(r.number + 1)) + "\n";
  for (const users::ShownField& f : users::ShowFields(r.user, config, true)) {
    const std::string id = "f-" + f.key;
    s += "<p><label for=\"" + HtmlEscaped(id) + "\">" + HtmlEscaped(f.label) + "</label> ";
    // The stored password is not put on the page. The input starts empty and has no "was." field,
    // and SetPost takes an empty one as unchanged.
    if (f.key == "password") {
      s += "<input type=\"password\" id=\"" + id + "\" name=\"password\" value=\"\" autocomplete=\"new-password\" " +
           "placeholder=\"unchanged\"></p>\n";
    } else if (Settable(f.key)) {
      // SetPost converts the record's current text with the same call before comparing it with
      // "was."; a different conversion on one side would make untouched fields look changed by
      // someone else.
      const std::string value = GlyphText(f.text, true);
      s += "<input type=\"text\" id=\"" + HtmlEscaped(id) + "\" name=\"" + HtmlEscaped(f.key) + "\" value=\"" +
           HtmlEscaped(value) + "\">" + Hidden("was." + f.key, value) + "</p>\n";
    } else {
      // A browser does not send an output element with the form, so a field shown this way cannot
      // come back as a change.
      s += "<output id=\"" + HtmlEscaped(id) + "\">" + Html(f.text) + "</output></p>\n";
    }
  }
  return s + "<p><button type=\"submit\">Save</button></p>\n</form>\n";
}

// Lists the changes kept for one record, each with a form for RevertPost unless it added the
// record. If the history gives a problem, that is shown first and the entries that were read still
// follow.
std::string HistoryList(const DeskCall& call, const Record& r, const HostConfigFile& config) {
  std::string problem;
  const std::vector<UserHistoryEntry> entries = ReadUserHistory(config.userHistoryPath(), r.number, &problem);
  std::string s = "<h2>History</h2>\n";
  if (!problem.empty()) s += "<p class=\"said\">" + HtmlEscaped(problem) + "</p>\n";
  if (entries.empty()) return s + "<p>No change is kept.</p>\n";
  s += "<ol class=\"history\" reversed>\n";
  // The test comes before the decrement, so the unsigned i runs from size - 1 down to 0 without
  // wrapping. With three entries it takes 2, 1, 0, which the reversed list numbers 3, 2, 1.
  for (size_t i = entries.size(); i-- > 0;) {
    const UserHistoryEntry& e = entries[i];
    s += "<li><p>" + HtmlEscaped(e.time) + ", node " + std::to_string(e.node) + ", " + Html(e.who) +
         (e.added ? " (added the record)" : "") + "</p>\n";
    const std::string changes = users::ChangeReport(e.before, e.after(), true);
    if (!changes.empty()) s += "<pre>" + HtmlEscaped(changes) + "</pre>\n";
    // A changed password is mentioned only as a fact, without its old or new value.
    if (e.passwordChanged) s += "<p>password: changed</p>\n";
    // An entry that added the record has no earlier state to go back to; RevertPost refuses one
    // too. The form sends the entry's place, counted from 0, along with its time.
    if (!e.added)
      s += "<form method=\"post\" action=\"/desk/user/revert\">" + CsrfField(call) +
           Hidden("user", std::to_string(r.number + 1)) + Hidden("entry", std::to_string(i)) + Hidden("time", e.time) +
           "<button type=\"submit\">Revert this change</button> <small>(every field as it was before it; the "
           "password stays)</small></form>\n";
    s += "</li>\n";
  }
  return s + "</ol>\n";
}

// A text in "find" takes precedence over a number in "user"; with neither, the page is just the
// search form. Digits lead to one record, a name to a search that can end in no match, one user's
// page or a list to choose from.
WebResponse UserPage(const DeskCall& call) {
  WebResponse failed;
  HostConfigFile config;
  if (!LoadConfig(call, config, failed)) return failed;
  const auto& query = call.request.query;
  std::string what = ValueOf(query, "find");
  if (what.empty()) {
    const int number = RecordNumberOf(query);
    if (number < 0) {
      return Page(200,
                  "<h1>A user</h1>\n<form method=\"get\" action=\"/desk/user\"><p><label for=\"find\">Number or "
                  "name</label> <input type=\"text\" id=\"find\" name=\"find\"> <button type=\"submit\">Show</button>"
                  "</p></form>\n");
    }
    // Turned back into text, counted from 1, so that a link's number and a typed one take the same
    // path through FindOne.
    what = std::to_string(number + 1);
  }
  Record found{-1, {}};
  std::string err;
  // Text made only of digits is taken as a record number and not searched for as a name.
  if (users::AllDigits(what)) {
    UserFile file(config.userFilePath());
    if (!users::FindOne(file, what, found, err)) return Refused(404, "No such user", err, "/desk/user");
  } else {
    // A name as the editor's search finds it: the index's exact matches, then the tolerant pass.
    const users::SearchSettings search = users::EditorSearchSettings(config);
    std::vector<users::UserMatch> matches;
    if (!users::FindUsers(config, what, search.rate, search.alias, matches, err))
      return Refused(500, "The user file cannot be read", err);
    if (matches.empty())
      return Refused(404, "No such user",
                     "no user like \"" + GlyphText(what, true) + "\" at rate " + std::to_string(search.rate) + "\n",
                     "/desk/user");
    // Several matches give a list whose links carry the record number, so the next request leads
    // to one record without searching again.
    if (matches.size() > 1) {
      std::string body = "<h1>Users like " + Html(what) + "</h1>\n<ul class=\"matches\">\n";
      for (const users::UserMatch& m : matches)
        body += "<li><a href=\"" + UserLink(m.record.number) + "\">" + Html(FieldText(m.record.user.name)) +
                "</a> (record " + std::to_string(m.record.number + 1) + ", " + m.field + " " +
                std::to_string(m.similarity) + "%" + (users::Deleted(m.record.user) ? ", deleted" : "") + ")</li>\n";
      return Page(200, body + "</ul>\n");
    }
    found = matches[0].record;
  }
  std::string body = "<h1>" + Html(FieldText(found.user.name)) + " <small>record " + std::to_string(found.number + 1) +
                     (users::Deleted(found.user) ? ", deleted" : "") + "</small></h1>\n" + DoneText(query);
  body += FieldsForm(call, found, config);
  // A deleted user's page has no delete button, but keeps its fields and its history.
  if (!users::Deleted(found.user)) body += DeleteForm(call, found.number, "user");
  body += HistoryList(call, found, config);
  return Page(200, body);
}

// The record the form names, found for a write (the BBS writable, the record there).
bool RecordForWrite(const DeskCall& call, HostConfigFile& config, Record& found, WebResponse& failed) {
  // The first step of SetPost, DeletePost and RevertPost. On true, config and found are filled in;
  // on false, failed is the page to return and nothing has been written.
  const int number = RecordNumberOf(call.request.form);
  std::string err;
  int code = 0;
  if (number < 0) {
    failed = Refused(400, "Nothing written", "bbshost users: the form names no record; nothing written\n");
    return false;
  }
  if (!users::FindForWrite(call.bbsDir, std::to_string(number + 1), config, found, err, code)) {
    // Bad usage is the request's fault and gives 400; every other failure to find the record for a
    // write is reported as 404.
    failed = Refused(code == kUsersBadUsage ? 400 : 404, "Nothing written", err);
    return false;
  }
  return true;
}

int ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own tm, not a shared one. tm_year counts from 1900, so 100
  // means 2000.
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

// Every field the form changed from what its page showed, set on the record read afresh: a
// field someone else changed meanwhile and this sysop did not keeps the other's value, as two
// `users set` commands merge; the fields changed meanwhile are named on the page after.
WebResponse SetPost(const DeskCall& call) {
  WebResponse failed;
  HostConfigFile config;
  Record found{-1, {}};
  if (!RecordForWrite(call, config, found, failed)) return failed;
  // The browser sends UTF-8, whatever the local terminal's character set.
  HostConfigFile typed = config;
  // Only SetField gets this copy; ChangeRecord works with the configuration as it was read.
  typed.utf8 = true;
  const auto& form = call.request.form;
  const int thisYear = ThisYear();
  std::string meanwhile, out, err;
  int code = 0;
  bool changed = false;
  // The callback edits the record that ChangeRecord hands it. Returning false stops the write,
  // with why as the message and result as the exit code; both reach the page through err and code.
  const bool done = users::ChangeRecord(
      config, std::time(nullptr), found,
      [&](UserRecord& u, std::string& why, int& result) {
        // The list is made once, before the first SetField, so each f.text is the record's value
        // before this form touched it, even when an earlier field has already been set.
        for (const users::ShownField& f : users::ShowFields(u, config, true)) {
          const std::string key = f.key;
          const auto given = form.find(key);
          if (given == form.end()) continue;
          std::string value = given->second;
          if (key == "password") {
            if (value.empty()) continue;
          } else {
            // A key the editor does not let a sysop set is passed over here, whatever the form
            // contains.
            if (!Settable(key)) continue;
            const auto was = form.find("was." + key);
            if (was == form.end()) continue;  // a field the page did not offer
            // Noted before the next test, so a field is named whether or not this sysop changed
            // it. Say the page showed level 10 and someone has set 20 since: an untouched 10
            // leaves the 20 in place, a typed 30 is written over it, and "level" is named in both
            // cases.
            if (GlyphText(f.text, true) != was->second) meanwhile += (meanwhile.empty() ? "" : ", ") + key;
            if (value == was->second) continue;
          }
          std::string reason;
          bool refused = false;
          // One value that is not accepted gives up the whole form: the fields already set in u
          // are not written either, so a save is all or nothing.
          if (!users::SetField(u, key, value, typed, thisYear, reason, &refused)) {
            why += "bbshost users: " + reason + "; nothing written\n";
            // The two codes keep apart a value that was refused and one that could not be
            // understood; the page below answers 409 for the first and 400 for the second.
            result = refused ? kUsersNotFound : kUsersBadUsage;
            return false;
          }
          changed = true;
        }
        return true;
      },
      out, err, code, DeskWriter(call.sysopName));
  if (!done) return Refused(code == kUsersBadUsage ? 400 : 409, "Nothing written", err, UserLink(found.number));
  std::string location = UserLink(found.number) + (changed ? "&done=set" : "&done=unchanged");
  if (!meanwhile.empty()) location += "&meanwhile=" + meanwhile;
  return SeeOther(location);
}

// Deleting only sets the deleted bit; the other fields of the record stay as they are, and its
// page can still be opened by number.
WebResponse DeletePost(const DeskCall& call) {
  WebResponse failed;
  HostConfigFile config;
  Record found{-1, {}};
  if (!RecordForWrite(call, config, found, failed)) return failed;
  std::string out, err;
  int code = 0;
  const bool done = users::ChangeRecord(
      config, std::time(nullptr), found,
      [](UserRecord& u, std::string&, int&) {
        u.attributes |= USER_ATTR_DELETED;
        return true;
      },
      out, err, code, DeskWriter(call.sysopName));
  if (!done) return Refused(409, "Nothing written", err, UserLink(found.number));
  // No message is needed here: QueuePage leaves out deleted users, so the user is simply gone from
  // the list.
  if (ValueOf(call.request.form, "from") == "queue") return SeeOther("/desk/queue");
  return SeeOther(UserLink(found.number) + "&done=deleted");
}

// The record as it was before the history's entry, the password left as the file has it (as
// `users revert`). The entry is named by its place and its time, so that a history rotated or
// grown since the page was loaded is not reverted at another change.
WebResponse RevertPost(const DeskCall& call) {
  WebResponse failed;
  HostConfigFile config;
  Record found{-1, {}};
  if (!RecordForWrite(call, config, found, failed)) return failed;
  const auto& form = call.request.form;
  long index = -1;
  std::string problem;
  const std::vector<UserHistoryEntry> entries = ReadUserHistory(config.userHistoryPath(), found.number, &problem);
  const std::string back = UserLink(found.number);
  // With a problem in reading the history, the place of an entry cannot be relied on, so nothing
  // is reverted even if some entries were read.
  if (!problem.empty()) return Refused(409, "Nothing written", "bbshost users: " + problem + "\n", back);
  // The number is checked first, because the time comparison uses it as an index. The largest
  // valid place is the number of entries less one, so an empty history accepts none.
  if (!users::ParseNumber(ValueOf(form, "entry"), 0, static_cast<long>(entries.size()) - 1, index) ||
      entries[static_cast<size_t>(index)].time != ValueOf(form, "time"))
    return Refused(409, "Nothing written",
                   "bbshost users: the history has changed since the page was loaded; nothing written\n", back);
  const UserHistoryEntry& e = entries[static_cast<size_t>(index)];
  if (e.added)
    return Refused(409, "Nothing written",
                   "bbshost users: that change added the record: there is nothing before it; nothing written\n", back);
  // A copy, since the password is replaced in it below. It is the whole record as it was before
  // the entry, so later changes go too: with entries 0, 1 and 2, reverting 1 also undoes what 2
  // did.
  UserRecord target = e.before;
  std::string out, err;
  int code = 0;
  const bool done = users::ChangeRecord(
      config, std::time(nullptr), found,
      [&](UserRecord& u, std::string&, int&) {
        // The password comes from u, the record as ChangeRecord hands it over, not from found,
        // which was read earlier. This must come before the assignment, which overwrites u.
        std::memcpy(target.password, u.password, sizeof target.password);
        u = target;
        return true;
      },
      out, err, code, DeskWriter(call.sysopName));
  if (!done) return Refused(409, "Nothing written", err, back);
  return SeeOther(back + "&done=reverted");
}

// A template applied from the queue as `users validate` applies it. The expiration question,
// when the template asks it of this user, is asked on a page of its own, whose buttons send the
// same form again with the answer.
WebResponse ValidatePost(const DeskCall& call) {
  const auto& form = call.request.form;
  const int number = RecordNumberOf(form);
  if (number < 0) return Refused(400, "Nothing written", "bbshost users: the form names no record; nothing written\n");
  const std::string button = ValueOf(form, "template");
  // Split at the first colon: the number in front has none, while a template's name may contain
  // some.
  const size_t colon = button.find(':');
  long templateNumber = 0;
  if (colon == std::string::npos || !users::ParseNumber(button.substr(0, colon), 1, TEMPLATE_COUNT, templateNumber))
    return Refused(400, "Nothing written", "bbshost users: the form names no template; nothing written\n");
  std::vector<users::TemplateChoice> templates;
  std::string err;
  if (!users::ChoosableTemplates(call.bbsDir, std::time(nullptr), templates, err))
    return Refused(409, "Nothing written", err + "nothing written\n", "/desk/queue");
  const auto chosen = std::find_if(templates.begin(), templates.end(),
                                   [&](const users::TemplateChoice& c) { return c.number == templateNumber; });
  // The number alone would still match after a template was renamed or replaced. If the page
  // showed "3:Regular" and template 3 is now called "Guest", the strings differ and nothing is
  // applied.
  if (chosen == templates.end() || TemplateButtonValue(*chosen) != button)
    return Refused(409, "Nothing written",
                   "bbshost users: template " + button.substr(0, colon) + " \"" + button.substr(colon + 1) +
                       "\" has been changed or deleted since the page was loaded; nothing written\n",
                   "/desk/queue");
  // Only "keep" and "set" count as answers. The queue's own form sends neither, so its request is
  // unanswered and ValidateRecord can ask.
  const std::string answer = ValueOf(form, "expiration");
  users::ValidateRequest request{std::to_string(number + 1), std::to_string(templateNumber),
                                 answer == "keep"  ? users::Expiration::keep
                                 : answer == "set" ? users::Expiration::set
                                                   : users::Expiration::unanswered,
                                 true, DeskWriter(call.sysopName)};
  std::string out;
  bool asked = false;
  const int code = users::ValidateRecord(call.bbsDir, std::time(nullptr), request, out, err, &asked);
  if (asked) {
    // The command's own answer to the question is the pair of buttons below.
    const size_t option = err.find(": give --keep-expiration");
    // Cuts from the option hint to the end of its line, keeping the line feed, so that the
    // question remains without advice that applies only to the command line. If the line has no
    // line feed, the rest of the text goes.
    if (option != std::string::npos) err.erase(option, err.find('\n', option) - option);
    std::string body = "<h1>The expiration</h1>\n" + Reason(err);
    // The two forms below offer only the template already chosen. Their buttons send the same
    // template value as before, so the second request goes through the same checks for a changed
    // template as the first.
    std::vector<users::TemplateChoice> one{*chosen};
    body += "<p>Keep the user's expiration, or let the template's replace it?</p>\n" +
            ValidateForm(call, number, one, "keep", "Keep the expiration") +
            ValidateForm(call, number, one, "set", "Replace it with the template's");
    body += "<p><a href=\"/desk/queue\">Back to the queue</a></p>\n";
    return Page(200, body);
  }
  // Tested after asked, because a question is not a failure and has its own page.
  if (code != kUsersDone) return Refused(409, "Nothing written", err, "/desk/queue");
  // DoneText takes the number from "user" for its message, so it is counted from 1, as the pages
  // show it.
  return SeeOther("/desk/queue?done=validated&user=" + std::to_string(number + 1));
}

}  // namespace

// The writer's name handed over with each change made from these pages; for the sysop name "Ann"
// it is "sysop Ann on the web desk".
std::string DeskWriter(const std::string& sysopName) { return "sysop " + sysopName + " on the web desk"; }

// The form actions, links and redirects above spell out these paths, so a path changed here must
// be changed there too. The GET pages have a title; the POST handlers have a null one and answer
// with a redirect, a refusal or, for the expiration, a question.
std::vector<DeskRoute> DeskPageRoutes() {
  return {
      {"GET", "/desk/queue", "Validation queue", QueuePage}, {"GET", "/desk/user", "A user", UserPage},
      {"POST", "/desk/user/set", nullptr, SetPost},          {"POST", "/desk/user/delete", nullptr, DeletePost},
      {"POST", "/desk/user/revert", nullptr, RevertPost},    {"POST", "/desk/queue/validate", nullptr, ValidatePost},
  };
}

}  // namespace bbshost
