// `bbshost users set`: fields of one record changed in one write, all or nothing.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/app/sysop_text.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_write.h"

namespace bbshost::users {

namespace {

// One line of standard input, without its line end; read a byte at a time, so that nothing
// after the line is taken from a caller's input. false on a read error or a line too long for
// any field.
bool ReadSecretLine(std::string& line) {
  line.clear();
  constexpr size_t kLongest = 256;
  for (;;) {
    char c = 0;
    const ssize_t n = ReadSome(STDIN_FILENO, &c, 1);
    if (n < 0) return false;
    if (n == 0 || c == '\n') break;
    if (line.size() == kLongest) return false;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

struct SetOptions {
  std::string record;
  std::vector<std::string> assignments;
  std::string dir;
  bool passwordFromInput = false;
};

int Set(const CLI::App& command, SetOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  const std::time_t now = run.now;
  const bool passwordFromInput = o.passwordFromInput;
  if (o.record.empty() || (o.assignments.empty() && !passwordFromInput))
    return UsageError(command, "set takes N or NAME and at least one FIELD=VALUE", err);
  std::vector<std::pair<std::string, std::string>> assignments;
  for (const std::string& a : o.assignments) {
    const auto eq = a.find('=');
    if (eq == std::string::npos || eq == 0) {
      err += "bbshost users: \"" + GlyphText(a, LocaleIsUtf8()) + "\" is no FIELD=VALUE; nothing written\n";
      return kUsersBadUsage;
    }
    for (const auto& [key, value] : assignments)
      if (key == a.substr(0, eq)) {
        err += "bbshost users: " + GlyphText(key, LocaleIsUtf8()) + " is given twice; nothing written\n";
        return kUsersBadUsage;
      }
    assignments.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  if (passwordFromInput) {
    for (const auto& assignment : assignments)
      if (assignment.first == "password")
        return UsageError(command, "password= and --password-stdin both give the password", err);
    std::string password;
    const bool read = ReadSecretLine(password);
    if (!read || password.empty()) {
      explicit_bzero(password.data(), password.size());
      err += std::string("bbshost users: ") +
             (read ? "standard input holds no password" : "cannot read one line of a password from standard input") +
             "; nothing written\n";
      return kUsersBadUsage;
    }
    assignments.emplace_back("password", std::move(password));
  }

  HostConfigFile config;
  Record found{-1, {}};
  int code = 0;
  if (!FindForWrite(o.dir, o.record, config, found, err, code)) return code;
  const int thisYear = Today(now).year;
  ChangeRecord(
      config, now, found,
      [&](UserRecord& u, std::string& why, int& result) {
        for (const auto& [key, value] : assignments) {
          std::string reason;
          bool refused = false;
          if (!SetField(u, key, value, config, thisYear, reason, &refused)) {
            why += "bbshost users: " + reason + "; nothing written\n";
            result = refused ? kUsersNotFound : kUsersBadUsage;
            return false;
          }
        }
        return true;
      },
      out, err, code);
  for (auto& [key, value] : assignments)
    if (key == "password") explicit_bzero(value.data(), value.size());
  return code;
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<SetOptions>();
  command.add_option("N|NAME", o->record,
                     "the record number as the editor shows it (the first is 1), or a name or alias in any case");
  command.add_option("FIELD=VALUE", o->assignments, "a field of those below and its new value");
  AddDirOption(command, o->dir);
  command.add_flag("--password-stdin", o->passwordFromInput,
                   "the password from one line of standard input, instead of password=");
  command.footer(HelpRows("Fields", SettableFields()));
  return [&command, o](Run& run) { return Set(command, *o, run); };
}

}  // namespace

const UsersCommand& SetCommand() {
  static const UsersCommand c{
      "set",
      "change fields of one record: N|NAME FIELD=VALUE ...\n"
      "Changes fields of one record in one write, all or nothing. FIELD is a json key of `users show`: one of the "
      "fields below, each with the values it takes; the host's reserved bytes are not set from here. A name or "
      "alias that another user has is refused.\n"
      "A password given as password= can be read by every local user until the command has started and blanked it "
      "(ps, /proc); with --password-stdin it is one line of standard input instead.",
      "N|NAME FIELD=VALUE ... [--password-stdin] --dir DIR", Define};
  return c;
}

}  // namespace bbshost::users
