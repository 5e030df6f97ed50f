// `bbshost users history` and `revert`: the user history (UserHist.Log and .Old) read back,
// and a record put back as it was.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bbshost/app/sysop_text.h"
#include "bbshost/store/user_history.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_write.h"

namespace bbshost::users {

namespace {

// n digits at text[at], moved past.
bool Digits(const std::string& text, size_t& at, size_t n, int& value) {
  // The position moves only when all n characters are digits. After a failure value may hold part
  // of a number, so callers must not use it.
  if (at + n > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += n;
  return true;
}

// At the end of the text, or on another character, this returns false and leaves the position
// alone. That lets ParseHistoryTime try one character after another and skip optional ones.
bool Take(const std::string& text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

uint32_t Bits32(const std::string& bytes) {
  uint32_t v = 0;
  // Fewer than four bytes leave the rest of v zero, and bytes past the fourth are ignored. The
  // order is the machine's own: on a little-endian one, 05 00 gives 5.
  std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
  return v;
}

std::string TextOf(const std::string& bytes) { return std::string(bytes.c_str(), strnlen(bytes.data(), bytes.size())); }

// A changed value as the sysop reads it: texts as their glyphs, flags as letters, the log level
// and the attributes as words, everything else as the history writes it.
std::string ValueText(const UserField& f, const std::string& bytes, const std::string& text, bool utf8) {
  switch (f.type) {
    case UserField::kTextField:
    case UserField::kPasswordField: return "\"" + GlyphText(TextOf(bytes), utf8) + "\"";
    case UserField::kFlagsField: return Bits32(bytes) ? SetFlagLetters(Bits32(bytes)) : "none";
    case UserField::kLogLevelField: return LogLevelText(static_cast<uint16_t>(Bits32(bytes)));
    case UserField::kAttributesField: {
      std::string words;
      for (const auto& w : AttributeWords(Bits32(bytes))) words += (words.empty() ? "" : ",") + w;
      return words.empty() ? "none" : words;
    }
    default: return text;
  }
}

// The same in json, as `show` writes the field; the reserved bytes as the history writes them.
std::string JsonValue(const UserField& f, const std::string& bytes, const std::string& text) {
  // FieldJson reads f.size bytes whatever it is given, so a value of another length must not reach
  // it; the history's own text is used instead.
  if (f.type == UserField::kReservedField || bytes.size() != f.size) return JsonString(text);
  return FieldJson(f, reinterpret_cast<const unsigned char*>(bytes.data()));
}

// "  field: old -> new" a changed field, in the record's order; the password only as changed.
std::string ChangeLines(const UserHistoryEntry& e, bool utf8) {
  std::string s;
  // Starts as true when the password did not change, which switches off both places that would
  // print the line.
  bool passwordSaid = !e.passwordChanged;
  for (const UserHistoryChange& c : e.changes) {
    // The password is not among the changes, so its line goes in before the first change that lies
    // after it in the record. This needs the changes to come in record order.
    if (!passwordSaid && c.field->offset > offsetof(UserRecord, password)) {
      s += "  password: changed\n";
      passwordSaid = true;
    }
    s += std::string("  ") + c.field->name + ": " + ValueText(*c.field, c.oldBytes, c.oldText, utf8) + " -> " +
         ValueText(*c.field, c.newBytes, c.newText, utf8) + "\n";
  }
  // Reached with the line still due when every listed change lies before the password, or when
  // there are no others.
  if (!passwordSaid) s += "  password: changed\n";
  return s;
}

std::string EntryText(const UserHistoryEntry& e, bool utf8) {
  // The history counts records from 0 and the sysop from 1, so entry number 4 prints as record 5.
  std::string s = e.time + "  record " + std::to_string(e.recordNumber + 1) + "  node " + std::to_string(e.node) +
                  "  " + GlyphText(e.who, utf8) + (e.added ? "  (added the record)" : "") + "\n";
  // An older line of a change of the password alone, which did not say so.
  if (e.changes.empty() && !e.passwordChanged) s += "  (no field the history keeps: a password)\n";
  return s + ChangeLines(e, utf8);
}

// A password change shows only as the passwordChanged flag, never as an item of the changes array.
std::string EntryJson(const UserHistoryEntry& e) {
  std::string s = "{\"time\":" + JsonString(e.time) + ",\"record\":" + std::to_string(e.recordNumber + 1) +
                  ",\"node\":" + std::to_string(e.node) + ",\"who\":" + JsonString(e.who) +
                  ",\"added\":" + (e.added ? "true" : "false") +
                  ",\"passwordChanged\":" + (e.passwordChanged ? "true" : "false") + ",\"changes\":[";
  for (size_t i = 0; i < e.changes.size(); ++i) {
    const UserHistoryChange& c = e.changes[i];
    s += std::string(i ? "," : "") + "{\"field\":\"" + c.field->name +
         "\",\"old\":" + JsonValue(*c.field, c.oldBytes, c.oldText) +
         ",\"new\":" + JsonValue(*c.field, c.newBytes, c.newText) + "}";
  }
  return s + "]}";
}

}  // namespace

std::string ChangeReport(const UserRecord& before, const UserRecord& after, bool utf8) {
  // The changes as the history keeps them, so that a command says what `history` will say.
  UserHistoryEntry entry;
  // The line is built and parsed in memory only. The placeholder time, node and name do not
  // matter, because ChangeLines uses just the changes and the password flag.
  const std::string line = UserHistoryLine(0, 0, "", 0, &before, after);
  // The line's last character is cut off before parsing. An empty line, or one that does not
  // parse, gives an empty report.
  if (line.empty() || !ParseUserHistoryLine(std::string_view(line).substr(0, line.size() - 1), entry)) return "";
  return ChangeLines(entry, utf8);
}

// Reads a strict date and time, then an optional zone. With no zone the time is local; with Z or
// an offset it is worked out directly. Anything malformed, out of range or followed by more text
// gives nullopt, so callers never get a half-read time.
std::optional<std::time_t> ParseHistoryTime(const std::string& text) {
  size_t at = 0;
  Ymd d;
  int hour = 0, minute = 0, second = 0;
  if (!Digits(text, at, 4, d.year) || !Take(text, at, '-') || !Digits(text, at, 2, d.month) || !Take(text, at, '-') ||
      !Digits(text, at, 2, d.day) || !(Take(text, at, 'T') || Take(text, at, ' ')) || !Digits(text, at, 2, hour) ||
      !Take(text, at, ':') || !Digits(text, at, 2, minute))
    return std::nullopt;
  // Seconds may be left out and then count as 0, but a colon after the minutes must be followed by
  // two digits.
  if (Take(text, at, ':') && !Digits(text, at, 2, second)) return std::nullopt;
  if (!ValidYmd(d) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const long long clock = hour * 3600LL + minute * 60LL + second;
  if (at == text.size()) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide whether summer time applies on that date, so the typed hour is read as
    // the local clock showed it.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // The value -1 is how mktime reports failure. It is also the second before 1970 began in UTC,
    // so that one local time is refused too.
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
  }
  long long offset = 0;
  if (Take(text, at, 'Z')) {
    offset = 0;
  } else {
    const char sign = at < text.size() ? text[at] : '\0';
    if (sign != '+' && sign != '-') return std::nullopt;
    ++at;
    int oh = 0, om = 0;
    if (!Digits(text, at, 2, oh)) return std::nullopt;
    // The result is ignored on purpose: +0100 and +01:00 are both accepted.
    Take(text, at, ':');
    if (!Digits(text, at, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = (sign == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
  }
  if (at != text.size()) return std::nullopt;
  // The offset is taken away to reach UTC: 11:00 at +0100 is 39600 - 3600 = 36000 seconds, 10:00
  // UTC. This relies on DayNumber counting days from 1970-01-01.
  return static_cast<std::time_t>(DayNumber(d) * 86400LL + clock - offset);
}

namespace {

struct HistoryOptions {
  std::vector<std::string> record;
  std::string dir, format;
};

int History(const CLI::App& command, const HistoryOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  // No argument means every record, but an empty one is an error, so an unset variable in a script
  // does not list the whole history.
  if (o.record.size() > 1 || (o.record.size() == 1 && o.record[0].empty()))
    return UsageError(command, "history takes one N or NAME, or none for every record", err);
  const Format format = FormatNamed(o.format);
  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(o.dir, config, err, code)) return code;
  // Stays -1 when no record was named. ReadUserHistory gets it as the filter, and the output below
  // uses it to choose its wording.
  int record = -1;
  if (!o.record.empty()) {
    Record found{-1, {}};
    UserFile users(config.userFilePath());
    if (!FindOne(users, o.record[0], found, err)) return kUsersNotFound;
    record = found.number;
  }
  std::string problem;
  const auto entries = ReadUserHistory(config.userHistoryPath(), record, &problem);
  if (!problem.empty()) {
    err += "bbshost users: " + problem + "\n";
    return kUsersNotFound;
  }
  if (format == Format::text) {
    for (const auto& e : entries) out += EntryText(e, LocaleIsUtf8());
    if (entries.empty())
      out += record < 0 ? "no changes in the history\n"
                        : "no changes of record " + std::to_string(record + 1) + " in the history\n";
  } else {
    out += "{";
    // The key is there only when one record was asked for; each entry carries its own record
    // number in either case.
    if (record >= 0) out += "\"record\":" + std::to_string(record + 1) + ",";
    out += "\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i) out += (i ? ",\n" : "\n") + EntryJson(entries[i]);
    out += "\n]}\n";
  }
  return kUsersDone;
}

struct RevertOptions {
  std::vector<std::string> record;
  std::string dir, to;
  // Points at the parser's own option, owned by the command. Its count tells an empty --to from
  // one that was not given, which the string alone could not. It must be set before Revert runs.
  CLI::Option* toGiven = nullptr;
  bool last = false;
};

// Works out the whole record to put back from the history first, and only then calls ChangeRecord.
// Each failure before that point returns with nothing written, as its message says.
int Revert(const CLI::App& command, const RevertOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  const std::time_t now = run.now;
  if (!OneArgument(o.record)) return UsageError(command, "revert takes one N or NAME", err);
  const bool last = o.last;
  // Equal values mean that both were given or neither, and exactly one is needed.
  if (last == (o.toGiven->count() > 0)) return UsageError(command, "revert takes --last or --to TIME", err);
  std::optional<std::time_t> until;
  if (!last) {
    // Parsed before the board is opened, so a mistyped time is reported without touching any file.
    until = ParseHistoryTime(o.to);
    if (!until) {
      err += "bbshost users: --to takes a time as 2026-12-22T11:00[:SS][+HHMM], not \"" +
             GlyphText(o.to, LocaleIsUtf8()) + "\"; nothing written\n";
      return kUsersBadUsage;
    }
  }

  HostConfigFile config;
  Record found{-1, {}};
  int code = 0;
  if (!FindForWrite(o.dir, o.record[0], config, found, err, code)) return code;
  const std::string number = "record " + std::to_string(found.number + 1);
  std::string problem;
  const auto entries = ReadUserHistory(config.userHistoryPath(), found.number, &problem);
  if (!problem.empty()) {
    err += "bbshost users: " + problem + "; nothing written\n";
    return kUsersNotFound;
  }
  if (entries.empty()) {
    err += "bbshost users: the history holds no change of " + number + "; nothing written\n";
    return kUsersNotFound;
  }
  UserRecord target{};
  bool passwordChanged = false;  // since the point reverted to: a change the revert cannot undo
  if (last) {
    const UserHistoryEntry& e = entries.back();
    // An entry that added the record has no earlier state to go back to, so --last refuses it.
    if (e.added) {
      err += "bbshost users: the last change of " + number + " (" + e.time +
             ") added the record: there is nothing before it; nothing written\n";
      return kUsersNotFound;
    }
    target = e.before;
    passwordChanged = e.passwordChanged;
  } else {
    const UserHistoryEntry* at = nullptr;
    for (const UserHistoryEntry& e : entries) {
      const auto when = ParseHistoryTime(e.time);
      // Does not stop at the first hit: the last entry in history order that is not later than the
      // limit wins. With changes at 10:00, 11:00 and 12:00, --to 11:30 picks the one of 11:00, and
      // so does --to 11:00 itself. Entries whose time cannot be read are passed over.
      if (when && *when <= *until) at = &e;
    }
    if (!at) {
      err += "bbshost users: the history of " + number + " starts at " + entries.front().time + ", after " +
             GlyphText(o.to, LocaleIsUtf8()) + "; nothing written\n";
      return kUsersNotFound;
    }
    // The state wanted is the one this change left behind, unlike --last, which takes the state
    // before a change.
    target = at->after();
    // Starts after the chosen entry, as its own password change belongs to the state being
    // restored. The pointer walk works because entries is contiguous and is not altered while at
    // points into it.
    for (const UserHistoryEntry* e = at + 1; e != entries.data() + entries.size(); ++e)
      passwordChanged = passwordChanged || e->passwordChanged;
  }
  const bool done = ChangeRecord(
      config, now, found,
      [&](UserRecord& u, std::string&, int&) {
        // The history keeps no password: the one in the file stays.
        std::memcpy(target.password, u.password, sizeof target.password);
        // Replaces the whole record, so the password must have been copied into target first;
        // otherwise the one in the file would be overwritten.
        u = target;
        return true;
      },
      out, err, code);
  // Said only when the change went through, so a failed revert does not claim that the password
  // was left behind.
  if (done && passwordChanged)
    out += "  password: changed since, and left as it is (the history keeps no password to put back)\n";
  return code;
}

Action DefineHistory(CLI::App& command) {
  auto o = std::make_shared<HistoryOptions>();
  AddRecordArgument(command, o->record, false);
  AddDirOption(command, o->dir);
  AddFormatOption(command, o->format, {"text", "json"});
  return [&command, o](Run& run) { return History(command, *o, run); };
}

Action DefineRevert(CLI::App& command) {
  auto o = std::make_shared<RevertOptions>();
  AddRecordArgument(command, o->record);
  AddDirOption(command, o->dir);
  command.add_flag("--last", o->last, "every field back as it was before the record's last change");
  // Kept so that Revert can ask whether the option was given. The options live in the shared
  // object the action holds, so the pointer stays at hand for as long as the action does.
  o->toGiven = command
                   .add_option("--to", o->to,
                               "every field as it was at TIME: as the last change at or before TIME left it. TIME as "
                               "the history prints it (2026-12-22T11:01:02+0100), or shorter in local time: "
                               "2026-12-22T11:00 or 2026-12-22 11:00:30")
                   ->type_name("TIME");
  return [&command, o](Run& run) { return Revert(command, *o, run); };
}

}  // namespace

const UsersCommand& HistoryCommand() {
  static const UsersCommand c{
      "history",
      "the changes of a record (or all), field by field\n"
      "The changes of one record, or of every record without N|NAME, oldest first: time, node (0 for the command "
      "line), who, and each field old -> new. Lines that a crash tore or that are damaged are left out. Passwords "
      "are never kept: a change of one shows as password: changed.",
      "[N|NAME] --dir DIR [--format text|json]", DefineHistory};
  return c;
}

const UsersCommand& RevertCommand() {
  static const UsersCommand c{
      "revert",
      "a record back as it was: --last or --to TIME\n"
      "One write, itself kept in the history, so a second --last undoes the revert. The password stays as the "
      "file has it: the history keeps none, only that it changed.",
      "N|NAME --dir DIR --last | --to TIME", DefineRevert};
  return c;
}

}  // namespace bbshost::users
