/*
 * Turns the outcome of a CLI11 parse into help text, a one-line mistake with its usage, or a
 * go-ahead to run the command. UseHouseStyle puts one HouseFormatter on the root before commands
 * are added, and SetSynopsis stores in it the usage text that both the help and UsageError read.
 * ParseCommandLine prints help through that formatter, or gets the words for UsageError from
 * Unknown and UnknownReason and, failing those, from Reason. The option builders send their checks
 * through Checked, whose messages are worded so that Reason can put the option's name in front.
 */
#include "bbshost/app/command_line.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <sstream>

#include "bbshost/app/sysop_text.h"

namespace bbshost {

namespace {

constexpr size_t kHelpWidth = 79;
// The description column's limit: a longer option or command name puts its description on
// the next line, indented to the column.
constexpr size_t kMaxColumn = 30;

// The help of every command in the house style. One formatter serves a root and every
// command under it (CLI11 hands it down), so it keeps what it knows of each by the command.
class HouseFormatter : public CLI::Formatter {
 public:
  // Keyed by address, so a command must stay where it is once SetSynopsis has named it. A command
  // without an entry gets a synopsis worked out from its options.
  std::map<const CLI::App*, std::string> synopses;
  const CLI::App* descriptionFirst = nullptr;

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override;

  std::string synopsis(const CLI::App& app) const;
};

// CLI11 hides what has an empty group, so hidden options stay out of both the help and the
// computed synopsis.
std::vector<const CLI::Option*> ShownOptions(const CLI::App& app, bool positional) {
  return app.get_options([positional](const CLI::Option* o) {
    return !o->get_group().empty() && (positional ? o->get_positional() : o->nonpositional());
  });
}

// With a filter, get_subcommands goes over the commands the app defines; without arguments it
// gives those the parse met. Reason and UnknownReason use both to tell that a command was still to
// be chosen. A command without a name is an option group of CLI11, nothing a user can type.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* c) { return !c->get_name().empty() && !c->get_group().empty(); });
}

// "-h, --help" and the value's name: "--dir DIR".
std::string OptionName(const CLI::Option& o) {
  if (o.get_positional()) return o.get_name(true, false);
  std::string names;
  for (const std::string& s : o.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : o.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  // A flag has an expected maximum of 0 and so shows no value word: "--quiet", but "--port PORT".
  if (o.get_expected_max() != 0 && !o.get_type_name().empty()) names += " " + o.get_type_name();
  return names;
}

// The words of text in lines of at most kHelpWidth columns, each line after the first
// indented by indent blanks. Line breaks in text are kept, and lines that begin with a blank
// are taken as they are.
std::string Wrapped(const std::string& text, size_t indent, size_t used) {
  // used is the column already reached when the text begins, which lets Rows start a description
  // in the middle of a line.
  std::string out;
  std::istringstream lines(text);
  std::string line;
  bool firstLine = true;
  while (std::getline(lines, line)) {
    if (!firstLine) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    }
    firstLine = false;
    if (!line.empty() && line[0] == ' ') {  // laid out by hand (a list): as it is
      out += line;
      continue;
    }
    std::istringstream words(line);
    std::string word;
    bool firstWord = true;
    while (words >> word) {
      // The 1 is the blank before the word. The first word of a line skips this test, so a word
      // too wide for a line runs over the limit uncut.
      if (!firstWord && used + 1 + word.size() > kHelpWidth) {
        out += "\n" + std::string(indent, ' ');
        used = indent;
      } else if (!firstWord) {
        out += ' ';
        ++used;
      }
      out += word;
      used += word.size();
      firstWord = false;
    }
  }
  return out;
}

// "  NAME   description" rows under a heading, the descriptions in one column.
std::string Rows(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return "";
  size_t longest = 0;
  for (const auto& [name, description] : rows) longest = std::max(longest, name.size());
  // The 5 is two blanks before the longest name and three after it: "--port PORT" has 11
  // characters, so descriptions start behind 16.
  const size_t column = std::min(longest + 5, kMaxColumn);
  std::string out = "\n" + heading + ":\n";
  for (const auto& [name, description] : rows) {
    std::string row = "  " + name;
    // At least two blanks must part name and description. With the column at its cap of 30, a name
    // of 26 characters still fits and one of 27 sends its description to the next line.
    if (row.size() + 2 > column) {
      row += "\n" + std::string(column, ' ');
    } else {
      row.append(column - row.size(), ' ');
    }
    out += row + Wrapped(description, column, column) + "\n";
  }
  return out;
}

// A text from SetSynopsis wins. Otherwise a command with commands of its own shows only their
// names, and one without shows its arguments, its required options and "[options]".
std::string HouseFormatter::synopsis(const CLI::App& app) const {
  if (auto it = synopses.find(&app); it != synopses.end()) return it->second;
  std::string s;
  const std::vector<const CLI::App*> commands = Commands(app);
  if (!commands.empty()) {
    for (const CLI::App* c : commands) s += (s.empty() ? "" : "|") + c->get_name();
    return s + " ...";
  }
  for (const CLI::Option* o : ShownOptions(app, true)) {
    std::string name = o->get_name(true, false);
    if (o->get_expected_max() > 1) name += " ...";
    s += (s.empty() ? "" : " ") + (o->get_required() ? name : "[" + name + "]");
  }
  bool optional = false;
  for (const CLI::Option* o : ShownOptions(app, false)) {
    // The help flag alone does not make "[options]" appear.
    if (o == app.get_help_ptr()) continue;
    if (o->get_required())
      s += (s.empty() ? "" : " ") + OptionName(*o);
    else
      optional = true;
  }
  if (optional) s += s.empty() ? "[options]" : " [options]";
  return s;
}

// CLI11 calls this for App::help(). The name and mode it passes are ignored, since CommandPath
// gives the full path. A section without rows vanishes with its heading because Rows returns ""
// for it.
std::string HouseFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  std::string out;
  const std::string description = app->get_description();
  const std::string usage = "Usage: " + CommandPath(*app) + " " + synopsis(*app) + "\n";
  if (app == descriptionFirst) {
    out += description + "\n" + usage;
  } else {
    // The line the list of commands shows, then what the command's own help says besides.
    out += usage;
    // "serve the files\nEvery file of DIR ..." gives the first line, a blank line, then the rest.
    // Without a line break find gives npos, and substr takes the whole text.
    const auto more = description.find('\n');
    out += Wrapped(description.substr(0, more), 0, 0) + "\n";
    if (more != std::string::npos) out += "\n" + Wrapped(description.substr(more + 1), 0, 0) + "\n";
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CLI::Option* o : ShownOptions(*app, true)) rows.emplace_back(OptionName(*o), o->get_description());
  out += Rows("Arguments", rows);
  rows.clear();
  for (const CLI::Option* o : ShownOptions(*app, false))
    rows.emplace_back(OptionName(*o), o->get_description() + (o->get_required() ? " (required)" : ""));
  out += Rows("Options", rows);
  rows.clear();
  for (const CLI::App* c : Commands(*app)) {
    const std::string d = c->get_description();
    rows.emplace_back(c->get_name(), d.substr(0, d.find('\n')));
  }
  out += Rows("Commands", rows);
  const std::string footer = app->get_footer();
  // A footer made with HelpRows already begins with a line break, so it gets no second one.
  // Wrapped drops the footer's last line break, which the "\n" here puts back.
  if (!footer.empty()) out += (footer[0] == '\n' ? "" : "\n") + Wrapped(footer, 0, 0) + "\n";
  return out;
}

HouseFormatter& FormatterOf(const CLI::App& app) {
  auto* f = dynamic_cast<HouseFormatter*>(app.get_formatter().get());
  // The cast fails for a command whose root never went through UseHouseStyle; SetSynopsis and
  // UsageError then throw.
  if (!f) throw std::logic_error("bbshost: a command without the house style: " + app.get_name());
  return *f;
}

const CLI::App& RootOf(const CLI::App& app) {
  const CLI::App* a = &app;
  while (a->get_parent()) a = a->get_parent();
  return *a;
}

std::vector<std::string> Names(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string> names;
  names.reserve(commands.size());
  for (const CLI::App* c : commands) names.push_back(c->get_name());
  return names;
}

std::string Joined(const std::vector<std::string>& names, const char* between) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : between) + n;
  return s;
}

// The option of command whose name the error's text begins with ("--dir: 1 required TEXT
// missing", "deleted was given a disallowed flag override").
const CLI::Option* OptionOfError(const CLI::App& command, const std::string& what) {
  // Only long names are compared, with and without dashes. An option known by a short name or a
  // position alone gives null, and Reason falls back to the error's own text.
  const CLI::Option* found = nullptr;
  size_t longest = 0;
  for (const CLI::Option* o : command.get_options()) {
    // The name must end where the text does, or before a colon or a blank; otherwise --port would
    // claim a message about --port-max.
    for (const std::string& l : o->get_lnames())
      for (const std::string& name : {"--" + l, l})
        if (what.compare(0, name.size(), name) == 0 && name.size() > longest &&
            (what.size() == name.size() || what[name.size()] == ':' || what[name.size()] == ' ')) {
          found = o;
          longest = name.size();
        }
  }
  return found;
}

std::string Shown(const std::string& typed) { return users::GlyphText(typed, users::LocaleIsUtf8()); }

// What is wrong with the command line, in one line, or "" when the error is not known here.
std::string Reason(const CLI::ParseError& e, const CLI::App& command) {
  // A branch that finds nothing to name falls through, and the result is then CLI11's own text.
  std::string what = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (!Commands(command).empty() && command.get_subcommands().empty())
      return "name a command: " + Joined(Names(Commands(command)), ", ");
    for (const CLI::Option* o : command.get_options())
      if (o->get_required() && o->count() == 0) return OptionName(*o) + " is required";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    if (const CLI::Option* o = OptionOfError(command, what)) {
      const std::string name = o->get_name();
      // The order matters: a flag is settled by its maximum of 0 whatever its count. After that,
      // more than one result means a repeat, as in "--dir x --dir y", and anything less a missing
      // value.
      if (o->get_expected_max() == 0) return name + " takes no value";
      if (o->count() > 1) return name + " given twice";
      return name + " needs a value";
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    // " excludes " and " requires " are both 10 characters long, which is what at + 10 skips.
    // "--quiet excludes --loud" becomes "--quiet and --loud exclude each other".
    if (const auto at = what.find(" excludes "); at != std::string::npos)
      return what.substr(0, at) + " and " + what.substr(at + 10) + " exclude each other";
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    if (const auto at = what.find(" requires "); at != std::string::npos)
      return what.substr(0, at) + " needs " + what.substr(at + 10);
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    // "--port: takes a number ...": the option's name, then what it takes.
    if (const auto at = what.find(": "); at != std::string::npos) return what.substr(0, at) + " " + what.substr(at + 2);
  }
  return what;
}

// The first argument that no command took, with the command it came to.
bool Unknown(const CLI::App& root, const CLI::App*& at, std::string& argument) {
  // Goes from the root down the chosen commands and stops at the first with leftovers, so the
  // usage shown is that of the command that met the mistake. at and argument are set only when the
  // result is true.
  for (const CLI::App* a = &root; a;) {
    const std::vector<std::string> left = a->remaining();
    if (!left.empty()) {
      at = a;
      argument = left.front();
      return true;
    }
    const std::vector<CLI::App*> chosen = a->get_subcommands();
    a = chosen.empty() ? nullptr : chosen.front();
  }
  return false;
}

std::string UnknownReason(const CLI::App& command, const std::string& argument) {
  // A lone "-" counts as an argument, not as an option.
  if (argument.size() > 1 && argument[0] == '-') {
    // Cutting at '=' leaves the name alone: "--dri=x" is looked up as "--dri", two edits from
    // --dir.
    const std::string name = argument.substr(0, argument.find('='));
    std::vector<std::string> options;
    for (const CLI::Option* o : command.get_options())
      for (const std::string& l : o->get_lnames()) options.push_back("--" + l);
    const std::string like = Suggestion(name, options);
    return "unknown option " + Shown(name) + (like.empty() ? "" : "; did you mean " + like + "?");
  }
  const std::vector<const CLI::App*> commands = Commands(command);
  // The word can be a mistyped command only where one was still to be chosen; elsewhere it is an
  // argument too many.
  if (!commands.empty() && command.get_subcommands().empty()) {
    const std::vector<std::string> names = Names(commands);
    const std::string like = Suggestion(argument, names);
    return "unknown command '" + Shown(argument) + "'" +
           (like.empty() ? "; the commands: " + Joined(names, ", ") : "; did you mean '" + like + "'?");
  }
  return "unexpected argument '" + Shown(argument) + "'";
}

}  // namespace

void UseHouseStyle(CLI::App& root, bool descriptionFirst) {
  // CLI11 copies the formatter, help flag and option defaults from the parent when a command is
  // created, so a command added before this call would keep the plain ones.
  auto formatter = std::make_shared<HouseFormatter>();
  if (descriptionFirst) formatter->descriptionFirst = &root;
  root.formatter(formatter);
  root.set_help_flag("-h,--help", "this help");
  // A flag takes no value: --alias=yes is a mistake, not a way to say it.
  root.option_defaults()->disable_flag_override();
}

void SetSynopsis(CLI::App& command, const std::string& synopsis) { FormatterOf(command).synopses[&command] = synopsis; }

std::string CommandPath(const CLI::App& command) {
  std::string path = command.get_name();
  for (const CLI::App* a = command.get_parent(); a; a = a->get_parent()) path = a->get_name() + " " + path;
  return path;
}

CLI::Option* AddDirOption(CLI::App& command, std::string& dir) {
  return command.add_option("--dir", dir, "the BBS directory")->type_name("DIR")->required();
}

CLI::Option* AddChoiceOption(CLI::App& command, const std::string& name, std::string& value,
                             const std::vector<std::string>& choices, const std::string& valueName,
                             const std::string& description) {
  std::string words;
  // Testing i == 0 first keeps " or " away from a single choice. Of three, the second gets ", "
  // and the last " or ": "table, csv or json".
  for (size_t i = 0; i < choices.size(); ++i)
    words += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  // The lambda holds copies of choices and words because CLI11 runs it during the parse, after
  // this function has returned.
  return command.add_option(name, value, description)
      ->type_name(valueName)
      ->check(Checked([choices, words](const std::string& v) -> std::string {
        return std::find(choices.begin(), choices.end(), v) != choices.end() ? "" : "takes " + words;
      }));
}

CLI::Validator Checked(std::function<std::string(const std::string& value)> check) {
  // No description: CLI11 would add it to the value's name in the help.
  return CLI::Validator(
      [check = std::move(check)](std::string& value) {
        // An empty string tells CLI11 that the value is good. For "xml" the check says "takes text
        // or json", this adds ", not \"xml\"", CLI11 puts "--format: " in front, and Reason turns
        // that colon into a blank.
        const std::string why = check(value);
        return why.empty() ? why : why + ", not \"" + Shown(value) + "\"";
      },
      "");
}

namespace {
// A decimal number that an int holds, with a sign or none.
bool Whole(const std::string& v, long long& n) {
  const bool negative = !v.empty() && v[0] == '-';
  const std::string digits = negative ? v.substr(1) : v;
  // Nine digits make at most 999999999, so stoll cannot overflow and the result fits a 32-bit int.
  // Leading zeros count as digits, and n is left alone on failure.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  n = std::stoll(digits) * (negative ? -1 : 1);
  return true;
}
}  // namespace

CLI::Validator NumberIn(long long low, long long high) {
  return Checked([low, high](const std::string& v) -> std::string {
    long long n = 0;
    // Whole comes first, so n is compared only once it is set. Both ends belong to the range.
    return Whole(v, n) && n >= low && n <= high
               ? ""
               : "takes a number from " + std::to_string(low) + " to " + std::to_string(high);
  });
}

CLI::Validator WholeNumber() {
  return Checked([](const std::string& v) -> std::string {
    long long n = 0;
    return Whole(v, n) ? "" : "takes a whole number";
  });
}

std::string HelpRows(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& rows) {
  return Rows(heading, rows);
}

int ParseCommandLine(CLI::App& root, const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
  // The three CallFor types derive from ParseError, so their handlers must stand before its own;
  // behind it, --help would be answered as a mistake with kExitBadUsage.
  try {
    root.parse(reversed);
    return -1;
  } catch (const CLI::CallForHelp&) {
    // The parse has recorded the commands it passed, so "serve --help" shows the help of serve,
    // not of the root.
    out += ChosenCommand(root).help();
    return kExitDone;
  } catch (const CLI::CallForAllHelp&) {
    out += ChosenCommand(root).help();
    return kExitDone;
  } catch (const CLI::CallForVersion& e) {
    out += std::string(e.what()) + "\n";
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    // An argument no command knows comes first: it is usually why the rest went wrong (a
    // mistyped --dir is also a missing one).
    const CLI::App* at = nullptr;
    std::string argument;
    if (Unknown(root, at, argument)) return UsageError(*at, UnknownReason(*at, argument), err);
    const CLI::App& command = ChosenCommand(root);
    return UsageError(command, Reason(e, command), err);
  }
}

CLI::App& ChosenCommand(CLI::App& root) {
  CLI::App* a = &root;
  for (std::vector<CLI::App*> chosen = a->get_subcommands(); !chosen.empty(); chosen = a->get_subcommands())
    a = chosen.front();
  return *a;
}

int UsageError(const CLI::App& command, const std::string& reason, std::string& err) {
  const std::string path = CommandPath(command);
  // The reason is headed by the root's name alone, the usage by the full path.
  err += RootOf(command).get_name() + ": " + reason + "\n";
  err += "Usage: " + path + " " + FormatterOf(command).synopsis(command) + "\n";
  err += "(" + path + " --help tells more)\n";
  return kExitBadUsage;
}

std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
  std::string best;
  // Starting at 3 with a strict comparison admits distances 0 to 2 and keeps the earlier name on a
  // tie.
  size_t bestDistance = 3;
  for (const std::string& name : names) {
    // One row of the edit distance table: after i characters of typed, row[j] is the distance from
    // them to the first j characters of name. diagonal keeps the previous round's row[j - 1],
    // which this round has overwritten.
    std::vector<size_t> row(name.size() + 1);
    for (size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= typed.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= name.size(); ++j) {
        const size_t above = row[j];
        // tolower is undefined for negative values other than EOF, and char may be signed, hence
        // the casts.
        const bool same = std::tolower(static_cast<unsigned char>(typed[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(name[j - 1]));
        // Swapped neighbours cost two replacements: "chekc" is 2 away from "check", just near
        // enough.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
        diagonal = above;
      }
    }
    if (row[name.size()] < bestDistance) {
      bestDistance = row[name.size()];
      best = name;
    }
  }
  return best;
}

}  // namespace bbshost
