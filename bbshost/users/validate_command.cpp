// `bbshost users validate N|NAME --template T`: a validate template applied to one user by the
// code the user editor's V and the online validator run (ApplyTemplate, SendValidationMessage),
// on a node without a caller: the module settings and the template file read as the module
// reads them, the record read and written once through the node, the message posted through
// the node's message service. Exit 1 when refused (no such user or template, a template not in
// use, an expiration question without its answer, a record or message that could not be
// written), 2 for bad usage (also a template number outside 1-64). The module side is left
// bound to this command's node, which is gone when it returns: code in the same process binds
// again.
#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/app/command_node.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/app/write_check.h"
#include "bbshost/store/config_file.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_write.h"
#include "common/settings.h"
#include "host/host.h"
#include "templates/template_store.h"
#include "templates/validation.h"

namespace bbshost::users {

namespace {

// Only a short moment passes between the command's start and its message's date.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::time_t t) : t_(t) {}
  std::time_t now() const override { return t_; }

 private:
  std::time_t t_;
};

// The editor's questions answered from the options. An expiration question without its option
// is answered No and remembered, so that the command refuses instead of guessing.
class OptionQuestions : public ValidationQuestions {
 public:
  explicit OptionQuestions(Expiration expiration) : expiration_(expiration) {}
  bool overwriteExpiration() override { return answer("replaces it with one of its own"); }
  bool clearExpiration() override { return answer("has none and would clear it"); }
  // Asked when ConfirmValidate is Yes; running the command without --no-message is the Yes.
  bool sendMessage() override { return true; }

  // What the template does with the expiration, when a question went unanswered; else null.
  const char* unanswered() const { return unanswered_; }

 private:
  bool answer(const char* what) {
    if (expiration_ == Expiration::unanswered) {
      unanswered_ = what;
      return false;
    }
    return expiration_ == Expiration::set;
  }
  Expiration expiration_;
  const char* unanswered_ = nullptr;
};

std::string TemplateName(const ValidateTemplate& t, bool utf8) {
  char name[sizeof t.name];
  TemplateNameText(t, name);
  return GlyphText(name, utf8);
}

// The index of the template that what names (a number 1-64, or a name in any case); -1 with a
// line in err and the exit code in code.
int FindTemplate(const TemplateStore& store, const std::string& what, std::string& err, int& code) {
  code = kUsersNotFound;
  if (AllDigits(what)) {
    long n = 0;
    if (!ParseNumber(what, 1, kTemplateCount, n)) {
      code = kUsersBadUsage;
      err += "bbshost users: no template " + what + ": templates are numbered 1 to " + std::to_string(kTemplateCount) +
             "\n";
      return -1;
    }
    const int i = static_cast<int>(n - 1);
    if (!isChoosable(store.templates[i])) {
      err += "bbshost users: template " + what + " is " +
             (store.templates[i].inUse ? "marked deleted" : "empty (never saved from the template editor)") + "\n";
      return -1;
    }
    return i;
  }
  std::vector<int> usable, unusable;
  for (int i = 0; i < kTemplateCount; ++i) {
    char name[sizeof ValidateTemplate::name];
    TemplateNameText(store.templates[i], name);
    if (SameText(name, what)) (isChoosable(store.templates[i]) ? usable : unusable).push_back(i);
  }
  if (usable.size() == 1) return usable[0];
  const std::string quoted = "\"" + GlyphText(what, LocaleIsUtf8()) + "\"";
  if (usable.size() > 1) {
    std::string numbers;
    for (int i : usable) numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
    err += "bbshost users: " + quoted + " names templates " + numbers + "; give its number\n";
  } else if (!unusable.empty()) {
    err +=
        "bbshost users: template " + quoted + " (" + std::to_string(unusable[0] + 1) + ") is empty or marked deleted\n";
  } else {
    err += "bbshost users: no template named " + quoted + "\n";
  }
  return -1;
}

// The area the validation's message will be posted in (SysopMessageArea), 0 when none will be
// (ValidateMessage No): read from KALDERUS.CFG as the module will read it, for the check of what
// the command writes, which comes before the module's settings are read.
int MessageAreaOf(const HostConfigFile& config) {
  ConfigFile settings;
  settings.load(config.systemDir + "KALDERUS.CFG");
  if (const auto send = settings.get("ValidateMessage"); send && strcasecmp(send->c_str(), "No") == 0) return 0;
  long area = 1;
  if (const auto value = settings.get("SysopMessageArea"); value && !ParseNumber(*value, 1, 200, area)) area = 1;
  return static_cast<int>(area);
}

// The template file, as the module reads it; false with a line in err.
bool ReadTemplates(TemplateStore& store, std::string& err) {
  const char* problem = nullptr;
  if (readFile(store, &problem)) return true;
  char path[128];
  TemplateFilePath(path, sizeof path);
  err += problem ? std::string("bbshost users: cannot read the template file ") + path + " (" + problem + ")\n"
                 : std::string("bbshost users: no template file ") + path + " (the user editor makes it)\n";
  return false;
}

struct ValidateOptions {
  std::vector<std::string> record;
  std::string dir, templateName;
  CLI::Option* templateGiven = nullptr;
  bool keep = false, set = false, noMessage = false;
};

}  // namespace

bool ChoosableTemplates(const std::string& dir, std::time_t now, std::vector<TemplateChoice>& out, std::string& err) {
  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(dir, config, err, code)) return false;
  FixedClock clock(now);
  CommandNode commandNode(config, clock, CommandLineWriter());
  std::string error;
  if (!commandNode.prepareForModules(error)) {
    err += "bbshost: " + error + "\n";
    return false;
  }
  HostBind(commandNode.node().api());
  ReadSettings();
  TemplateStore store;
  if (!ReadTemplates(store, err)) return false;
  out.clear();
  for (int i = 0; i < kTemplateCount; ++i)
    if (isChoosable(store.templates[i])) out.push_back({i + 1, store.templates[i]});
  return true;
}

int ValidateRecord(const std::string& dir, std::time_t now, const ValidateRequest& r, std::string& out,
                   std::string& err, bool* expirationAsked) {
  const bool keep = r.expiration == Expiration::keep, set = r.expiration == Expiration::set, message = r.message;
  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(dir, config, err, code)) return code;
  if (const std::string refused = RefusedWrites(config, RecordWrites(config, message ? MessageAreaOf(config) : 0));
      !refused.empty()) {
    err += "bbshost: " + refused + "; nothing written\n";
    return kUsersNotFound;
  }

  FixedClock clock(now);
  CommandNode commandNode(config, clock, r.who.empty() ? CommandLineWriter() : r.who);
  std::string error;
  if (!commandNode.prepareForModules(error)) {
    err += "bbshost: " + error + "\n";
    return kUsersNotFound;
  }
  Node& node = commandNode.node();
  HostBind(node.api());
  // As the module reads them at its start: ValidateMessage, ConfirmValidate, the subject,
  // the area, WriteToLog.
  ReadSettings();

  TemplateStore store;
  if (!ReadTemplates(store, err)) return kUsersNotFound;
  const int index = FindTemplate(store, r.templateName, err, code);
  if (index < 0) return code;
  const ValidateTemplate& chosen = store.templates[index];

  UserFile users(config.userFilePath());
  Record found{-1, {}};
  if (!FindOne(users, r.record, found, err)) return kUsersNotFound;
  const int number = found.number;
  const std::string who =
      std::to_string(number + 1) + " (" + GlyphText(FieldText(found.user.name), LocaleIsUtf8()) + ")";
  UserRecord before;
  if (!commandNode.read(number, before)) {
    err += "bbshost: cannot read record " + std::to_string(number + 1) + " of " + users.path() + "\n";
    return kUsersNotFound;
  }

  UserRecord after = before;
  OptionQuestions questions(keep ? Expiration::keep : set ? Expiration::set : Expiration::unanswered);
  ApplyTemplate(chosen, after, node.vars().today, questions);
  const std::string templateText = std::to_string(index + 1) + " \"" + TemplateName(chosen, LocaleIsUtf8()) + "\"";
  if (questions.unanswered()) {
    if (expirationAsked) *expirationAsked = true;
    const std::string level = std::to_string(before.expirationLevel);
    const std::string has =
        NoDate(before.expirationDate)
            ? "has expiration level " + level
            : "expires " + DateText(before.expirationDate, config.dayFirst, false) + " (level " + level + ")";
    err += "bbshost users: record " + who + " " + has + " and template " + templateText + " " + questions.unanswered() +
           ": give --keep-expiration or --set-expiration\n";
    return kUsersNotFound;
  }
  if (!commandNode.write(number, after)) {
    err += "bbshost: record " + std::to_string(number + 1) + " could not be written (" + commandNode.error() +
           "); nothing written\n";
    return kUsersNotFound;
  }

  out += "Record " + who + " validated with template " + templateText + "\n";
  const std::string changes = ChangeReport(before, after, LocaleIsUtf8());
  out += changes;
  const bool changed = !changes.empty();
  if (!changed) out += "  (the record had the template's values already)\n";

  char messageFile[128];
  ValidationMessagePath(index, messageFile, sizeof messageFile);
  if (!message) {
    out += "No message (--no-message).\n";
  } else if (const char* problem = nullptr; !SendValidationMessage(index, after.name, questions, &problem)) {
    out += !gSettings.ValidateMessage ? std::string("No message: ValidateMessage is No.\n")
           : problem ? std::string("No message: ") + messageFile + " cannot be read (" + problem + ").\n"
                     : std::string("No message: ") + messageFile + " cannot be read.\n";
  } else if (!commandNode.messages().text().empty()) {
    // The service keeps a text it could not post.
    // The reason itself, not a pointer to the log: the log may be what failed.
    err += std::string("bbshost: the record is written, but the message from ") + messageFile +
           " could not be posted in area " + std::to_string(gSettings.SysopMessageArea) + " (" +
           commandNode.messages().postError() + ")\n";
    return kUsersNotFound;
  } else {
    out +=
        std::string("Message ") + messageFile + " posted in area " + std::to_string(gSettings.SysopMessageArea) + ".\n";
  }
  return kUsersDone;
}

namespace {

int Validate(const CLI::App& command, const ValidateOptions& o, Run& run) {
  if (!OneArgument(o.record)) return UsageError(command, "validate takes one N or NAME", run.err);
  if (o.templateGiven->count() == 0) return UsageError(command, "validate needs --template", run.err);
  const ValidateRequest request{o.record[0],
                                o.templateName,
                                o.keep  ? Expiration::keep
                                : o.set ? Expiration::set
                                        : Expiration::unanswered,
                                !o.noMessage,
                                {}};
  return ValidateRecord(o.dir, run.now, request, run.out, run.err);
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<ValidateOptions>();
  AddRecordArgument(command, o->record);
  o->templateGiven = command
                         .add_option("--template", o->templateName,
                                     "the template's number 1-64 as the editor lists them, or its name in any case")
                         ->type_name("T");
  AddDirOption(command, o->dir);
  CLI::Option* keep = command.add_flag("--keep-expiration", o->keep,
                                       "the user keeps an expiration the template would replace or clear");
  command.add_flag("--set-expiration", o->set, "the template's expiration replaces the user's (none: it is cleared)")
      ->excludes(keep);
  command.add_flag("--no-message", o->noMessage, "post no message");
  return [&command, o](Run& run) { return Validate(command, *o, run); };
}

}  // namespace

const UsersCommand& ValidateCommand() {
  static const UsersCommand c{
      "validate",
      "apply a validate template to one user, as the editor's V, and post its message\n"
      "Applies a validate template to one user as the user editor's V does, and posts the template's message "
      "(VALIDATE.nnn) as the editor does when ValidateMessage is Yes.\n"
      "A user with an expiration needs one of the two expiration options; without one the command refuses (exit 1) "
      "and writes nothing. The editor's ConfirmValidate questions (validate? send the message?) are answered Yes by "
      "running the command.",
      "N|NAME --template T --dir DIR [options]", Define};
  return c;
}

}  // namespace bbshost::users
