#include "bbshost/users/users_command.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/records.h"
#include "bbshost/users/user_lines.h"
#include "bbshost/users/shown_fields.h"
#include "bbshost/users/users_write.h"
#include "bbshost/users/users_duplicates.h"
#include "bbshost/users/users_validate.h"
#include "bbshost/node/fuzzy.h"
#include "bbshost/store/config_file.h"

namespace bbshost {

using namespace users;

namespace {

const char kUsersHelp[] =
    "Usage: bbshost users list|find|show|duplicates|validate|set|delete|undelete|history|revert --dir DIR ...\n"
    "The user file, safe while nodes run (record locks as a node takes them).\n"
    "  list   one line per user, with filters\n"
    "  find   the editor's name search: the index, then the tolerant record pass\n"
    "  show   every field of one record\n"
    "  duplicates  pairs of users that are probably one person\n"
    "  validate  apply a validate template to one user, as the editor's V, and post its message\n"
    "  set    change fields of one record: N|NAME FIELD=VALUE ...\n"
    "  delete, undelete   set or clear a record's deleted mark\n"
    "  history            the changes of a record (or all), field by field\n"
    "  revert             a record back as it was: --last or --to TIME\n"
    "Every change is one merged write of the record, kept in the history.\n"
    "Each takes --help. Exit codes: 0 done, 1 not found or refused, 2 bad usage.\n";

const char kListHelp[] =
    "Usage: bbshost users list --dir DIR [options]\n"
    "  --level A-B        level from A to B (or one level A)\n"
    "  --flags LETTERS    users with all these flags (A-Z, 1-6)\n"
    "  --deleted          only deleted users\n"
    "  --active           only users not deleted\n"
    "  --expiring DAYS    expiration from today to DAYS days from today\n"
    "  --since DATE       last call on or after DATE (the configured order, or YYYY-MM-DD)\n"
    "  --format F         table (default), csv or json\n";

const char kFindHelp[] =
    "Usage: bbshost users find TEXT --dir DIR [--rate R] [--format table|csv|json]\n"
    "  Exact matches by the user index first (similarity 100), then every record whose name\n"
    "  is at least R percent like TEXT (R 25 to 99, default FuzzySearchRate of KALDERUS.CFG).\n";

const char kShowHelp[] =
    "Usage: bbshost users show N|NAME --dir DIR [--field FIELD] [--format text|json]\n"
    "  N: the record number (the first is 1); NAME: a name or alias, in any case.\n"
    "\n"
    "  --field FIELD      only this field (its name as in the json output)\n";


int List(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now) {
  Parsed p = ParseArgs(args, 1, {"--dir", "--level", "--flags", "--expiring", "--since", "--format"},
                       {"--deleted", "--active"});
  if (p.help) {
    out += kListHelp;
    return kUsersDone;
  }
  if (!p.error.empty()) return Usage(err, p.error, kListHelp);
  if (!p.positionals.empty()) return Usage(err, "unexpected " + p.positionals[0], kListHelp);
  if (p.options.count("--deleted") && p.options.count("--active"))
    return Usage(err, "--deleted and --active exclude each other", kListHelp);
  auto format = FormatOf(p, {Format::table, Format::csv, Format::json}, Format::table);
  if (!format) return Usage(err, "--format takes table, csv or json", kListHelp);

  long low = 0, high = 65535;
  if (auto it = p.options.find("--level"); it != p.options.end()) {
    const std::string& v = it->second;
    const auto dash = v.find('-');
    bool ok = dash == std::string::npos ? ParseNumber(v, 0, 65535, low)
                                        : ParseNumber(v.substr(0, dash), 0, 65535, low) &&
                                              ParseNumber(v.substr(dash + 1), 0, 65535, high);
    if (dash == std::string::npos) high = low;
    if (!ok || high < low) return Usage(err, "--level takes A-B, levels 0 to 65535 with A <= B, not \"" + v + "\"", kListHelp);
  }
  uint32_t wanted = 0;
  if (auto it = p.options.find("--flags"); it != p.options.end()) {
    auto bits = FlagsOfLetters(it->second);
    if (!bits || it->second.empty()) return Usage(err, "--flags takes letters A-Z and 1-6, not \"" + it->second + "\"", kListHelp);
    wanted = *bits;
  }
  const Ymd today = Today(now);
  std::optional<long> expiringBy;
  if (auto it = p.options.find("--expiring"); it != p.options.end()) {
    long days = 0;
    if (!ParseNumber(it->second, 0, 100000, days)) return Usage(err, "--expiring takes a number of days", kListHelp);
    expiringBy = DayNumber(today) + days;
  }

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(p, config, err, code)) return code;
  std::optional<long> since;
  if (auto it = p.options.find("--since"); it != p.options.end()) {
    auto d = ParseDate(it->second, config.dayFirst, today.year);
    if (!d)
      return Usage(err, std::string("--since takes a date as ") + (config.dayFirst ? "DD-MM-YYYY" : "MM-DD-YYYY") +
                            " or YYYY-MM-DD, not \"" + it->second + "\"",
                   kListHelp);
    since = DayNumber(*d);
  }

  // Each record is looked at and written as it is read: no copy of the file is kept.
  const bool onlyDeleted = p.options.count("--deleted") > 0, onlyActive = p.options.count("--active") > 0;
  auto shown = [&](const UserRecord& u) {
    if (u.level < low || u.level > high) return false;
    if ((u.flags & wanted) != wanted) return false;
    if (onlyDeleted && !Deleted(u)) return false;
    if (onlyActive && Deleted(u)) return false;
    if (expiringBy) {
      auto e = DateOf(u.expirationDate);
      if (!e || DayNumber(*e) < DayNumber(today) || DayNumber(*e) > *expiringBy) return false;
    }
    if (since) {
      auto l = DateOf(u.lastCallDate);
      if (!l || DayNumber(*l) < *since) return false;
    }
    return true;
  };
  std::string lines;
  if (*format == Format::table)
    lines += TableHeader(false);
  else if (*format == Format::csv)
    lines += std::string(kCsvHeader) + "\n";
  else
    lines += "{\"users\":[";
  bool first = true;
  UserFile users(config.userFilePath());
  // Room for a line per record as most are long: no copying as the text grows.
  const size_t perLine = *format == Format::csv ? 64 : *format == Format::table ? 80 : 200;
  lines.reserve(std::min<size_t>(static_cast<size_t>(users.count()) * perLine, size_t{256} << 20));
  const bool read = EachRecord(users, err, [&](int number, const UserRecord& u) {
    if (!shown(u)) return;
    if (*format == Format::csv)
      AppendCsvLine(lines, number, u);
    else if (*format == Format::table)
      lines += TableLine({number, u}, -1, config);
    else
      lines += (first ? "\n{" : ",\n{") + JsonUser({number, u}) + "}";
    first = false;
  });
  if (!read) return kUsersNotFound;
  if (*format == Format::json) lines += "\n]}\n";
  if (out.empty())
    out.swap(lines);
  else
    out += lines;
  return kUsersDone;
}

struct Match {
  Record record;
  int similarity;
  const char* by;     // "index" or "record"
  const char* field;  // "name" or "alias"
};

int Find(const std::vector<std::string>& args, std::string& out, std::string& err) {
  Parsed p = ParseArgs(args, 1, {"--dir", "--rate", "--format"}, {});
  if (p.help) {
    out += kFindHelp;
    return kUsersDone;
  }
  if (!p.error.empty()) return Usage(err, p.error, kFindHelp);
  if (p.positionals.size() != 1 || p.positionals[0].empty()) return Usage(err, "find takes one TEXT", kFindHelp);
  const std::string text = p.positionals[0];
  auto format = FormatOf(p, {Format::table, Format::csv, Format::json}, Format::table);
  if (!format) return Usage(err, "--format takes table, csv or json", kFindHelp);
  long rate = -1;
  if (!RateOption(p, rate)) return Usage(err, kRateError, kFindHelp);

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(p, config, err, code)) return code;
  // The editor's settings: its rate, and whether it compares aliases too.
  const SearchSettings editor = EditorSearchSettings(config);
  if (rate < 0) rate = editor.rate;
  const bool withAlias = editor.alias;

  UserFile users(config.userFilePath());
  // The exact pass: the index by checksum, each hit confirmed by the record's name; then the
  // record pass with the tolerant comparison. Both in one read of the file, the exact matches
  // shown first.
  std::vector<UserIndexEntry> index;
  uint32_t crc = 0;
  if (text.size() <= 35) {
    crc = UserIndexChecksum(text.c_str());
    if (!ReadIndex(config.userIndexPath(), users.count(), index, err)) return kUsersNotFound;
  }
  std::vector<Match> exact, tolerant;
  const bool read = EachRecord(users, err, [&](int number, const UserRecord& u) {
    const size_t i = static_cast<size_t>(number);
    if (i < index.size()) {
      if (index[i].nameCrc == crc && SameText(FieldText(u.name), text)) {
        exact.push_back({{number, u}, 100, "index", "name"});
        return;
      }
      if (withAlias && index[i].aliasCrc == crc && SameText(FieldText(u.alias), text)) {
        exact.push_back({{number, u}, 100, "index", "alias"});
        return;
      }
    }
    int similarity = FuzzySimilarity(FieldText(u.name), text);
    const char* field = "name";
    if (withAlias) {
      const int a = FuzzySimilarity(FieldText(u.alias), text);
      if (a > similarity) {
        similarity = a;
        field = "alias";
      }
    }
    if (similarity >= rate) tolerant.push_back({{number, u}, similarity, "record", field});
  });
  if (!read) return kUsersNotFound;
  std::vector<Match> matches = std::move(exact);
  matches.insert(matches.end(), tolerant.begin(), tolerant.end());

  if (*format == Format::table) {
    out += TableHeader(true);
    for (const Match& m : matches) out += TableLine(m.record, m.similarity, config);
  } else if (*format == Format::csv) {
    out += std::string("similarity,by,field,") + kCsvHeader + "\n";
    for (const Match& m : matches)
      out += std::to_string(m.similarity) + ',' + m.by + ',' + m.field + ',' + CsvLine(m.record) + "\n";
  } else {
    out += "{\"text\":" + JsonString(text) + ",\"rate\":" + std::to_string(rate) +
           ",\"alias\":" + (withAlias ? "true" : "false") + ",\"matches\":[";
    for (size_t i = 0; i < matches.size(); ++i)
      out += std::string(i ? ",\n{" : "\n{") + "\"similarity\":" + std::to_string(matches[i].similarity) +
             ",\"by\":\"" + matches[i].by + "\",\"field\":\"" + matches[i].field + "\"," +
             JsonUser(matches[i].record) + "}";
    out += "\n]}\n";
  }
  if (matches.empty()) {
    err += "bbshost users: no user like \"" + GlyphText(text, LocaleIsUtf8()) + "\" at rate " + std::to_string(rate) + "\n";
    return kUsersNotFound;
  }
  return kUsersDone;
}


int Show(const std::vector<std::string>& args, std::string& out, std::string& err) {
  Parsed p = ParseArgs(args, 1, {"--dir", "--format", "--field"}, {});
  if (p.help) {
    out += kShowHelp;
    return kUsersDone;
  }
  if (!p.error.empty()) return Usage(err, p.error, kShowHelp);
  if (p.positionals.size() != 1 || p.positionals[0].empty()) return Usage(err, "show takes one N or NAME", kShowHelp);
  auto format = FormatOf(p, {Format::text, Format::json}, Format::text);
  if (!format) return Usage(err, "--format takes text or json", kShowHelp);

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(p, config, err, code)) return code;
  ConfigFile settings;
  settings.load(config.systemDir + "KALDERUS.CFG");
  const auto hide = settings.get("HidePassword");
  const bool hidePassword = !hide || strcasecmp(hide->c_str(), "No") != 0;

  UserFile users(config.userFilePath());
  Record found{-1, {}};
  if (!FindOne(users, p.positionals[0], found, err)) return kUsersNotFound;

  std::vector<ShownField> fields = ShowFields(found.user, config, hidePassword);
  if (auto it = p.options.find("--field"); it != p.options.end()) {
    auto f = std::find_if(fields.begin(), fields.end(), [&](const ShownField& s) { return s.key == it->second; });
    if (f == fields.end()) {
      err += "bbshost users: no field \"" + GlyphText(it->second, LocaleIsUtf8()) + "\"\n";
      return kUsersNotFound;
    }
    fields = {*f};
  }
  if (*format == Format::text) {
    out += "Record " + std::to_string(found.number + 1) + "\n";
    for (const auto& f : fields) {
      char label[24];
      std::snprintf(label, sizeof label, "%-18s", f.label.c_str());
      out += std::string(label) + GlyphText(f.text, LocaleIsUtf8()) + "\n";
    }
  } else {
    out += "{\"record\":" + std::to_string(found.number + 1) + ",\"fields\":{";
    for (size_t i = 0; i < fields.size(); ++i)
      out += std::string(i ? ",\n" : "\n") + "\"" + fields[i].key + "\":" + fields[i].json;
    out += "\n}}\n";
  }
  return kUsersDone;
}

}  // namespace

int RunUsersCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now) {
  if (args.empty())
    return Usage(err, "name a command: list, find, show, duplicates, validate, set, delete, undelete, history or revert", kUsersHelp);
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    out += kUsersHelp;
    return kUsersDone;
  }
  if (command == "list") return List(args, out, err, now);
  if (command == "find") return Find(args, out, err);
  if (command == "show") return Show(args, out, err);
  if (command == "duplicates") return Duplicates(args, out, err);
  if (command == "set") return UsersSet(args, out, err, now);
  if (command == "delete") return UsersDelete(args, out, err, now, true);
  if (command == "undelete") return UsersDelete(args, out, err, now, false);
  if (command == "history") return UsersHistory(args, out, err);
  if (command == "revert") return UsersRevert(args, out, err, now);
  if (command == "validate") return RunValidateCommand(args, out, err, now);
  return Usage(err, "unknown command \"" + GlyphText(command, LocaleIsUtf8()) + "\"", kUsersHelp);
}

}  // namespace bbshost
