// `bbshost users list`: one line per user, with filters.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/records.h"
#include "bbshost/users/user_lines.h"

namespace bbshost::users {

namespace {

struct ListOptions {
  std::string dir, level, flags, since, format;
  long expiring = -1;
  bool deleted = false, active = false;
};

// "A-B" or "A" into [low, high].
bool LevelRange(const std::string& v, long& low, long& high) {
  const auto dash = v.find('-');
  if (dash == std::string::npos) {
    if (!ParseNumber(v, 0, 65535, low)) return false;
    high = low;
    return true;
  }
  return ParseNumber(v.substr(0, dash), 0, 65535, low) && ParseNumber(v.substr(dash + 1), 0, 65535, high) &&
         low <= high;
}

int List(const CLI::App& command, const ListOptions& o, Run& run) {
  std::string& err = run.err;
  long low = 0, high = 65535;
  if (!o.level.empty()) LevelRange(o.level, low, high);
  const uint32_t wanted = FlagsOfLetters(o.flags).value_or(0);
  const Ymd today = Today(run.now);
  std::optional<long> expiringBy;
  if (o.expiring >= 0) expiringBy = DayNumber(today) + o.expiring;

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(o.dir, config, err, code)) return code;
  std::optional<long> since;
  if (!o.since.empty()) {
    auto d = ParseDate(o.since, config.dayFirst, today.year);
    if (!d)
      return UsageError(command,
                        std::string("--since takes a date as ") + (config.dayFirst ? "DD-MM-YYYY" : "MM-DD-YYYY") +
                            " or YYYY-MM-DD, not \"" + GlyphText(o.since, LocaleIsUtf8()) + "\"",
                        err);
    since = DayNumber(*d);
  }

  // Each record is looked at and written as it is read: no copy of the file is kept.
  auto shown = [&](const UserRecord& u) {
    if (u.level < low || u.level > high) return false;
    if ((u.flags & wanted) != wanted) return false;
    if (o.deleted && !Deleted(u)) return false;
    if (o.active && Deleted(u)) return false;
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
  const Format format = FormatNamed(o.format);
  // Written out in pieces as it grows when the caller takes them (run.emit); else whole.
  std::string lines;
  if (format == Format::table)
    lines += TableHeader(false);
  else if (format == Format::csv)
    lines += CsvHeader() + "\n";
  else
    lines += "{\"users\":[";
  bool first = true;
  UserFile users(config.userFilePath());
  // Room for a line per record as most are long: no copying as the text grows.
  const size_t perLine = format == Format::csv ? 64 : format == Format::table ? 80 : 200;
  lines.reserve(run.emit ? kEmitBytes + 4096
                         : std::min<size_t>(static_cast<size_t>(users.count()) * perLine, size_t{256} << 20));
  const bool utf8 = LocaleIsUtf8();
  const bool read = EachRecord(users, err, [&](int number, const UserRecord& u) {
    if (!shown(u)) return;
    if (format == Format::csv)
      AppendCsvLine(lines, number, u);
    else if (format == Format::table)
      AppendTableLine(lines, number, u, -1, config.dayFirst, utf8);
    else
      lines += (first ? "\n{" : ",\n{") + JsonUser({number, u}) + "}";
    first = false;
    Emit(run, lines);
  });
  // What was emitted stays written: a list that cannot read the file to its end has given
  // the lines before the record that failed, and says which one on err.
  if (read && format == Format::json) lines += "\n]}\n";
  if (run.out.empty())
    run.out.swap(lines);
  else
    run.out += lines;
  return read ? kUsersDone : kUsersNotFound;
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<ListOptions>();
  AddDirOption(command, o->dir);
  command.add_option("--level", o->level, "level from A to B (or one level A)")
      ->type_name("A-B")
      ->check(Checked([](const std::string& v) {
        long low = 0, high = 0;
        return LevelRange(v, low, high) ? "" : "takes A-B, levels 0 to 65535 with A <= B";
      }));
  command.add_option("--flags", o->flags, "users with all these flags (A-Z, 1-6)")
      ->type_name("LETTERS")
      ->check(Checked(
          [](const std::string& v) { return !v.empty() && FlagsOfLetters(v) ? "" : "takes letters A-Z and 1-6"; }));
  CLI::Option* deleted = command.add_flag("--deleted", o->deleted, "only deleted users");
  command.add_flag("--active", o->active, "only users not deleted")->excludes(deleted);
  AddNumberOption(command, "--expiring", o->expiring, 0, 100000, "DAYS",
                  "expiration from today to DAYS days from today");
  command.add_option("--since", o->since, "last call on or after DATE (the configured order, or YYYY-MM-DD)")
      ->type_name("DATE");
  AddFormatOption(command, o->format, {"table", "csv", "json"});
  return [&command, o](Run& run) { return List(command, *o, run); };
}

}  // namespace

const UsersCommand& ListCommand() {
  static const UsersCommand c{"list", "one line per user, with filters", nullptr, Define};
  return c;
}

}  // namespace bbshost::users
