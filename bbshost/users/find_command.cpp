// `bbshost users find`: the user editor's name search, its two passes in one read of the file.
#include <memory>
#include <string>
#include <vector>

#include "bbshost/app/sysop_text.h"
#include "bbshost/node/fuzzy.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/records.h"
#include "bbshost/users/user_lines.h"

namespace bbshost::users {

// Fills matches only on success; when the index or a record cannot be read it returns false and
// matches stays as the caller passed it. The index decides which records count as exact, and all
// others go through the tolerant comparison in the same callback.
bool FindUsers(const HostConfigFile& config, const std::string& text, long rate, bool withAlias,
               std::vector<UserMatch>& matches, std::string& err) {
  UserFile users(config.userFilePath());
  // The exact pass: the index by checksum, each hit confirmed by the record's name; then the
  // record pass with the tolerant comparison. Both in one read of the file, the exact matches
  // shown first.
  std::vector<UserIndexEntry> index;
  uint32_t crc = 0;
  // A longer text skips the index, which then stays empty, so the bounds check in the callback
  // sends every record to the tolerant comparison.
  if (text.size() <= 35) {
    crc = UserNameChecksum(text.c_str());
    if (!ReadIndex(config.userIndexPath(), users.count(), index, err)) return false;
  }
  std::vector<UserMatch> exact, tolerant;
  const bool read = EachRecord(users, err, [&](int number, const UserRecord& u) {
    const size_t i = static_cast<size_t>(number);
    // The index may be shorter than the user file; a record past its end can still match by the
    // tolerant comparison.
    if (i < index.size()) {
      // Different names can share a checksum, so a hit counts only when the record's own name
      // agrees. A record whose checksum matches but whose name does not falls through to the
      // tolerant comparison.
      if (index[i].nameCrc == crc && SameText(FieldText(u.name), text)) {
        exact.push_back({{number, u}, 100, "index", "name"});
        // Leaving here keeps an exact match from being listed a second time as a tolerant one.
        return;
      }
      if (withAlias && index[i].aliasCrc == crc && SameText(FieldText(u.alias), text)) {
        exact.push_back({{number, u}, 100, "index", "alias"});
        return;
      }
    }
    // Below the rate, -1: most names are turned away before the full comparison.
    int similarity = FuzzySimilarityAtLeast(FieldView(u.name), text, static_cast<int>(rate));
    const char* field = "name";
    if (withAlias) {
      const int a = FuzzySimilarityAtLeast(FieldView(u.alias), text, static_cast<int>(rate));
      // The alias wins only when it is strictly closer: with 80 for both, the match is reported
      // under "name".
      if (a > similarity) {
        similarity = a;
        field = "alias";
      }
    }
    if (similarity >= rate) tolerant.push_back({{number, u}, similarity, "record", field});
  });
  if (!read) return false;
  matches = std::move(exact);
  // Tolerant matches follow in the order the records were read, not by similarity, so a 70 can
  // stand before a 95.
  matches.insert(matches.end(), tolerant.begin(), tolerant.end());
  return true;
}

namespace {

// A rate of -1 means that none was given; Find then takes the editor's.
struct FindOptions {
  std::vector<std::string> text;
  std::string dir, format;
  long rate = -1;
};

// Checks the argument, loads the board, searches and then writes the result in the chosen format.
// The exit code kUsersNotFound stands both for a search that failed and for one that matched
// nobody; the message on err tells them apart.
int Find(const CLI::App& command, const FindOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  if (!OneArgument(o.text)) return UsageError(command, "find takes one TEXT", err);
  const std::string text = o.text[0];
  const Format format = FormatNamed(o.format);
  long rate = o.rate;

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(o.dir, config, err, code)) return code;
  // The editor's settings: its rate, and whether it compares aliases too.
  const SearchSettings editor = EditorSearchSettings(config);
  // Has to come after LoadBoard, as the default rate comes from the loaded configuration.
  if (rate < 0) rate = editor.rate;
  const bool withAlias = editor.alias;

  std::vector<UserMatch> matches;
  if (!FindUsers(config, text, rate, withAlias, matches, err)) return kUsersNotFound;

  if (format == Format::table) {
    out += TableHeader(true);
    for (const UserMatch& m : matches) out += TableLine(m.record, m.similarity, config);
  } else if (format == Format::csv) {
    out += "similarity,by,field," + CsvHeader() + "\n";
    for (const UserMatch& m : matches)
      out += std::to_string(m.similarity) + ',' + m.by + ',' + m.field + ',' + CsvLine(m.record) + "\n";
  } else {
    // The rate and alias setting written here are those the search really used, after the defaults
    // were filled in.
    out += "{\"text\":" + JsonString(text) + ",\"rate\":" + std::to_string(rate) +
           ",\"alias\":" + (withAlias ? "true" : "false") + ",\"matches\":[";
    for (size_t i = 0; i < matches.size(); ++i)
      out += std::string(i ? ",\n{" : "\n{") + "\"similarity\":" + std::to_string(matches[i].similarity) +
             ",\"by\":\"" + matches[i].by + "\",\"field\":\"" + matches[i].field + "\"," + JsonUser(matches[i].record) +
             "}";
    out += "\n]}\n";
  }
  // The table or CSV header, or the JSON with its empty list, is already in out by now, so a
  // script gets well-formed output even without a match.
  if (matches.empty()) {
    err += "bbshost users: no user like \"" + GlyphText(text, LocaleIsUtf8()) + "\" at rate " + std::to_string(rate) +
           "\n";
    return kUsersNotFound;
  }
  return kUsersDone;
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<FindOptions>();
  command.add_option("TEXT", o->text, "the name to look for");
  AddDirOption(command, o->dir);
  AddRateOption(command, o->rate, "how like TEXT a name must be, in percent (default FuzzySearchRate of KALDERUS.CFG)");
  AddFormatOption(command, o->format, {"table", "csv", "json"});
  // The action runs after parsing, when the options have their values; its copy of the shared
  // pointer keeps them alive until then.
  return [&command, o](Run& run) { return Find(command, *o, run); };
}

}  // namespace

const UsersCommand& FindCommand() {
  static const UsersCommand c{
      "find",
      "the editor's name search: the index, then the tolerant record pass\n"
      "Exact matches by the user index first (similarity 100), then every record whose name is at least R percent "
      "like TEXT (R 25 to 99, default FuzzySearchRate of KALDERUS.CFG).",
      "TEXT --dir DIR [--rate R] [--format table|csv|json]", Define};
  return c;
}

}  // namespace bbshost::users
