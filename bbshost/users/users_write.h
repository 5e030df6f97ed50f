// What the `bbshost users` commands that change the user file share (set, delete, undelete,
// revert, validate): a field typed and checked, and the change of one record. Every write goes
// through a CommandNode, so it is merged under the record lock, keeps the index in step and is
// appended to the history as a node's write is.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/users/arguments.h"
#include "bbshost/users/records.h"
#include "host/file_formats.h"

namespace bbshost::users {

// value typed for the field key (a json key of `show`), checked as the user editor's field
// editor checks it and put into u. false with a one-line reason when the field cannot be set
// or the value is not one of its values. utf8: value is UTF-8 text, stored as CP437.
// refused: set when the value is well formed but a rule refuses it (a password of a length a
// new user could not choose), which the command answers with exit 1 rather than 2.
bool SetField(UserRecord& u, const std::string& key, const std::string& value, const HostConfigFile& config,
              int thisYear, std::string& reason, bool* refused = nullptr);
// Each field SetField takes, in the record's order, with the values it takes: a line of
// `users set --help` each.
std::vector<std::pair<std::string, std::string>> SettableFields();

// The seconds since the epoch of a time as the history prints it (2026-12-22T11:01:02+0100)
// or shorter: YYYY-MM-DDTHH:MM[:SS], 'T' or a blank between, local time when no offset
// (+HHMM, +HH:MM or Z) follows. nullopt for anything else and for times that do not exist.
std::optional<std::time_t> ParseHistoryTime(const std::string& text);

// Writes what differs between before and after into one command's report: "  field: old -> new"
// for each field shown (a password only as changed, never its value); utf8 as for GlyphText.
std::string ChangeReport(const UserRecord& before, const UserRecord& after, bool utf8);

// Changes a record read afresh: change gets the record, changes it, or says why not (false, a
// line in err, the exit code). Then one write through a CommandNode, unless nothing changed or
// the new name or alias is another user's. true when done; code is the exit code. who names
// the writer in the history: empty, the command line's user (CommandLineWriter).
using RecordChange = std::function<bool(UserRecord& record, std::string& err, int& code)>;
bool ChangeRecord(const HostConfigFile& config, std::time_t now, const Record& found, const RecordChange& change,
                  std::string& out, std::string& err, int& code, const std::string& who = {});
// The configuration of dir and the record what names, once what the change writes is known
// to be writable.
bool FindForWrite(const std::string& dir, const std::string& what, HostConfigFile& config, Record& found,
                  std::string& err, int& code);

// A validate template applied to one user as `users validate` applies it: the template by its
// number (1-64) or name, the record by number or name; the module settings and the template file
// read as the module reads them, one write through a CommandNode (who as for ChangeRecord), the
// VALIDATE message posted unless !message. The exit code, with what it did in out and why not
// in err. expirationAsked, when given, is set when the template needs the expiration question
// answered and expiration leaves it unanswered (then nothing is written).
enum class Expiration { unanswered, keep, set };
struct ValidateRequest {
  std::string record, templateName;
  Expiration expiration = Expiration::unanswered;
  bool message = true;
  std::string who;
};
int ValidateRecord(const std::string& dir, std::time_t now, const ValidateRequest& request, std::string& out,
                   std::string& err, bool* expirationAsked = nullptr);

// The templates of the template file a validation can choose (in use and not marked deleted):
// number 1-64 and the template. false with a line in err when the file cannot be read.
struct TemplateChoice {
  int number;
  ValidateTemplate values;
};
bool ChoosableTemplates(const std::string& dir, std::time_t now, std::vector<TemplateChoice>& out, std::string& err);

}  // namespace bbshost::users
