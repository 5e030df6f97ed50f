/*
 * Examines a BBS directory without changing it and turns whatever would stop a node, or make it
 * behave unexpectedly, into a list of problems, each with a file, a line (0 when none applies) and
 * a text. One checker object loads the host configuration first, since the later checks take their
 * paths from it, and then goes through the user file and its index, the module settings,
 * templates, questionnaire, message bases and text screens. Two early failures end the run: no
 * directory, or no loadable configuration. After that a check that gives up on its own file leaves
 * the others to run. The command on top prints the list and derives its exit status from whether
 * it is empty.
 */
#include "bbshost/cli/check_command.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "bbshost/app/host_config.h"
#include "bbshost/app/questionnaire.h"
#include "bbshost/node/module_loader.h"
#include "bbshost/store/config_file.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_index_file.h"
#include "common/settings.h"
#include "templates/template_store.h"

namespace bbshost {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A reader's reason without the file's name in front, which the problem's line gives already.
std::string Reason(const std::string& error, const std::string& path) {
  // With path "/b/X.CFG", "/b/X.CFG is too large" becomes "is too large"; an error that does not
  // begin with the path and a space is passed on whole.
  return error.rfind(path + " ", 0) == 0 ? error.substr(path.size() + 1) : error;
}

std::string Octal(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so a regular file's 0100644 prints as "0644". At most four
  // octal digits remain, which fit the buffer with their terminator.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Holds the state of one pass over a BBS and is meant for a single run(), since problems_ is never
// cleared. The order of the checks matters: config_ and hostFile_ are loaded before any of them,
// and moduleSettings() sets settings_ and settingsPath_, which the questionnaire and text screen
// checks use to point at a setting's line.
class Checker {
 public:
  explicit Checker(const std::string& dir) : dir_(dir) {}

  std::vector<CheckProblem> run();

 private:
  void add(const std::string& file, int line, std::string text) { problems_.push_back({file, line, std::move(text)}); }

  void hostConfig();
  void residentModules();
  void userFile();
  void userIndex(const std::vector<UserIndexEntry>& expected);
  void moduleSettings();
  void templateFile();
  void questionnaire();
  void messageAreas();
  void textScreens();
  // A file that holds passwords or private mail: owner-only, and no symbolic link, which the
  // host refuses to write through. false when it is not there.
  bool secretFile(const std::string& path);

  std::string dir_;
  HostConfigFile config_;
  ConfigFile hostFile_;       // BBSHOST.CFG's lines, for their numbers
  ConfigFile settings_;       // KALDERUS.CFG, empty when there is none
  std::string settingsPath_;  // where it is, or would be
  // In the order the checks found them, which is also the order of the printed list.
  std::vector<CheckProblem> problems_;
};

bool Checker::secretFile(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and the symbolic link test below could
  // never succeed.
  if (lstat(path.c_str(), &st) != 0) {
    // A file that is simply absent is no problem here, because only the caller knows whether it is
    // needed. Any other failure is reported, and still returns false.
    if (errno != ENOENT && errno != ENOTDIR)
      add(path, 0, std::string("cannot look at it (") + std::strerror(errno) + ")");
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    add(path, 0,
        "is a symbolic link, which the host neither writes nor opens to write: put the file itself in its "
        "place");
    // True although the file is unusable: something is there, so the caller must not report it as
    // missing.
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    add(path, 0, "is no regular file");
    return true;
  }
  // Any permission bit of group or others counts, not just reading: 0640 & 077 is 040 and is
  // reported, 0600 gives 0 and passes.
  if ((st.st_mode & 077) != 0)
    add(path, 0,
        "has mode " + Octal(st.st_mode) +
            ", which lets others than its owner read it; it holds passwords or "
            "private mail and should be " +
            Octal(kSecretFileMode) + " (chmod " + Octal(kSecretFileMode).substr(1) + " " + path + ")");
  return true;
}

void Checker::hostConfig() {
  for (const ConfigNote& note : config_.problems) add(config_.path, note.line, note.text);
  for (const ConfigNote& note : config_.missingDirectories(false)) add(config_.path, note.line, note.text);
  // The fixed fields of the modules' configuration block, as the node fills them from its own
  // directory, where it works.
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The current directory belongs to the whole process, so it is changed only when a descriptor to
  // return by was opened. If the node directory cannot be entered, the BBS directory stands in for
  // it.
  if (here >= 0 && chdir(config_.nodeDir.c_str()) != 0) (void)!chdir(config_.bbsDir.c_str());
  HostVars probe{};
  std::string error;
  // The probe is thrown away; only whether the configuration fits its fixed fields, and the error
  // if not, is of interest.
  const bool fits = config_.fill(probe, error);
  // Back to the starting directory before anything else runs, or a relative path given on the
  // command line would mean another place in the later checks.
  if (here >= 0) {
    (void)!fchdir(here);
    close(here);
  }
  if (!fits) add(config_.path, 0, "no node can start: " + error);
  residentModules();
}

void Checker::residentModules() {
  const ModuleLoader loader(ModuleDirectories(config_.moduleDir));
  // Resident may occur several times, so each occurrence is checked and reported under its own
  // line number.
  for (const auto& [line, name] : hostFile_.getAllLines("Resident")) {
    // The name is validated before a path is built from it, so the file lookup below sees valid
    // names only.
    if (!ModuleLoader::ValidName(name)) {
      add(config_.path, line, "Resident takes a module name of letters, digits, '_' and '-', not " + Quoted(name));
      continue;
    }
    const std::string path = loader.pathOf(name);
    struct stat st {};
    // stat follows links here, unlike in secretFile: a module that is a symbolic link to a regular
    // file passes.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      add(config_.path, line, "Resident " + name + ": there is no " + path + "; the node starts without it");
  }
}

void Checker::userFile() {
  const std::string path = config_.userFilePath();
  if (!secretFile(path)) {
    add(path, 0, "there is no user file: nobody can log in (bbshost demo DIR makes a BBS with one)");
    return;
  }
  struct stat st {};
  // secretFile also returns true for links and other non-regular files, which it has already
  // reported, so they are sorted out here. The size in st is used below for the incomplete tail.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // said: the node does not read it either
  const UserFile users(path);
  // Tested before count() is used to size the reservation and the loop.
  if (users.tooLarge()) {
    add(path, 0,
        "claims " + std::to_string(users.records()) + " records, more than record numbers reach (" +
            std::to_string(UserFile::kMaxRecords) + "); no node starts on it");
    return;
  }
  // A file of three whole records and 10 more bytes leaves a rest of 10. This does not end the
  // check: the whole records are still examined.
  if (const long long rest = st.st_size % static_cast<long long>(sizeof(UserRecord)); rest != 0)
    add(path, 0,
        "ends in " + std::to_string(rest) + " bytes that are no whole record (a record has " +
            std::to_string(sizeof(UserRecord)) + "); they are not read");
  const int count = users.count();
  if (count == 0) {
    add(path, 0, "holds no users: no node starts on it");
    return;
  }
  // One pass over the records: the sysop's record, and the index entries the records call for.
  constexpr int kBlock = 1024;
  // One entry per record in file order, so entry i belongs to record i + 1; userIndex() compares
  // by that position.
  std::vector<UserIndexEntry> expected;
  expected.reserve(static_cast<size_t>(count));
  bool sysopFound = false;
  AlignedBuffer bytes;
  for (int first = 0; first < count; first += kBlock) {
    // With 2500 users the blocks start at 0, 1024 and 2048, and the last holds the remaining 452.
    // Reading in blocks keeps the memory for whole records bounded, while only the small index
    // entries pile up.
    const int got = users.readRecords(first, kBlock, bytes);
    if (got <= 0) {
      // Records are counted from 0 in the loop but from 1 in messages. Returning here also skips
      // the index check, which would otherwise compare against an incomplete list.
      add(path, 0, "cannot be read from record " + std::to_string(first + 1) + " on (" + std::strerror(errno) + ")");
      return;
    }
    for (int i = 0; i < got; ++i) {
      UserRecord u;
      std::memcpy(&u, bytes.data() + static_cast<size_t>(i) * sizeof u, sizeof u);
      // One zeroed byte more than the field, so a name that fills its field completely is still
      // terminated when the checksum reads it.
      char name[sizeof u.name + 1] = {}, alias[sizeof u.alias + 1] = {};
      std::memcpy(name, u.name, sizeof u.name);
      std::memcpy(alias, u.alias, sizeof u.alias);
      expected.push_back({UserNameChecksum(name), UserNameChecksum(alias)});
      // Case is ignored, and the bound keeps the comparison inside the field when the name has no
      // terminator. Once a match is found the remaining records are no longer compared, but they
      // still add their index entries.
      sysopFound = sysopFound || strncasecmp(u.name, config_.sysopName.c_str(), sizeof u.name) == 0;
    }
  }
  if (!sysopFound)
    add(config_.path, hostFile_.lineOf("SysopName"),
        "no user is named " + Quoted(config_.sysopName) + " (SysopName): bbshost run logs in as record 1");
  userIndex(expected);
}

// Compares the stored index with the checksums just computed from the user file. An unreadable
// index ends the check; a cut entry or a wrong count does not, so one run can report several
// faults.
void Checker::userIndex(const std::vector<UserIndexEntry>& expected) {
  const std::string path = config_.userIndexPath();
  const std::string reindex = "; bbshost reindex --dir " + config_.bbsDir + " rebuilds it";
  std::vector<UserIndexEntry> entries;
  // The result is 0 or an errno value, returned rather than left in errno. INT_MAX sets no
  // practical limit, so surplus entries are seen as well.
  const int result = ReadUserIndex(path, INT_MAX, entries);
  if (result == ENOENT) {
    add(path, 0, "there is no user index: the user editor's name search finds users only record by record" + reindex);
    return;
  }
  if (result != 0) {
    add(path, 0,
        (result == EINVAL ? std::string("is no regular file")
                          : std::string("cannot be read (") + std::strerror(result) + ")") +
            reindex);
    return;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_size % static_cast<off_t>(sizeof(UserIndexEntry)) != 0)
    add(path, 0, "ends in a cut entry" + reindex);
  if (entries.size() != expected.size())
    add(path, 0,
        "holds " + std::to_string(entries.size()) + " entries for the " + std::to_string(expected.size()) +
            " users of " + config_.userFilePath() + reindex);
  std::string wrong;
  size_t wrongCount = 0;
  // Only the part both lists have is compared; a difference in length has been reported above.
  for (size_t i = 0; i < entries.size() && i < expected.size(); ++i) {
    if (entries[i].nameCrc == expected[i].nameCrc && entries[i].aliasCrc == expected[i].aliasCrc) continue;
    // All mismatches are counted but only the first five are named: seven bad entries at the start
    // read "1, 2, 3, 4, 5, ...".
    if (++wrongCount <= 5) wrong += (wrong.empty() ? "" : ", ") + std::to_string(i + 1);
  }
  if (wrongCount > 0)
    add(path, 0,
        "the entries of " + std::to_string(wrongCount) + (wrongCount == 1 ? " record" : " records") + " (" + wrong +
            (wrongCount > 5 ? ", ..." : "") +
            ") do not match the names and aliases in the user file: the name search misses them" + reindex);
  // The user editor compares the two files' DOS times, which count in two-second steps.
  struct stat users {};
  // Only asked when count and checksums agree, as otherwise the advice to rebuild has been given.
  // Times of 100 and 101 seconds both halve to 50 and count as equal; an index at 99 gives 49 and
  // is older than a user file at 100.
  if (wrongCount == 0 && entries.size() == expected.size() && stat(config_.userFilePath().c_str(), &users) == 0 &&
      st.st_mtime / 2 < users.st_mtime / 2)
    add(path, 0, "is older than the user file, and the user editor asks for it to be rebuilt" + reindex);
}

void Checker::moduleSettings() {
  settingsPath_ = FindFileIgnoringCase(config_.systemDir + "KALDERUS.CFG");
  if (settingsPath_.empty()) {
    settingsPath_ = config_.systemDir + "KALDERUS.CFG";
    struct stat st {};
    // The search found no file, yet something has this name, such as a directory.
    if (stat(settingsPath_.c_str(), &st) == 0)
      add(settingsPath_, 0, "is no regular file; the modules use their defaults");
    return;  // no file: every setting has its default
  }
  // On failure settingsPath_ stays set, so later checks can still name the file.
  if (!settings_.load(settingsPath_)) {
    add(settingsPath_, 0, Reason(settings_.error(), settingsPath_) + "; the modules use their defaults");
    return;
  }
  std::vector<std::string_view> known;
  for (const SettingKey& key : kSettingKeys) known.push_back(key.name);
  std::vector<ConfigNote> notes = settings_.repeatedKeyNotes();
  for (ConfigNote& note : UnknownKeys(settings_, known)) notes.push_back(std::move(note));
  for (const SettingKey& key : kSettingKeys) {
    // A key that is not in the file has its default and needs no check.
    const auto value = settings_.get(key.name);
    if (!value) continue;
    const int line = settings_.lineOf(key.name);
    const std::string name = key.name;
    switch (key.kind) {
      case SettingKind::yesNo:
        if (strcasecmp(value->c_str(), "Yes") != 0 && strcasecmp(value->c_str(), "No") != 0)
          notes.push_back({line, name,
                           name + " must be Yes or No, not " + Quoted(*value) + "; " +
                               (key.defaultValue ? "Yes" : "No") + " is used"});
        break;
      case SettingKind::number: {
        // The modules read the first few characters and the digits that begin them.
        const std::string read = value->substr(0, kSettingNumberChars);
        // The value is cut as the modules cut it, so the number judged here is the one they will
        // use, not the one the sysop may have meant.
        const int number = SettingNumber(read.c_str());
        const bool plain = !value->empty() && value->size() <= kSettingNumberChars &&
                           value->find_first_not_of("0123456789") == std::string::npos;
        const std::string allowed = name + " must be a number from " + std::to_string(key.minimum) + " to " +
                                    std::to_string(key.maximum) + ", not " + Quoted(*value);
        // Range comes first, because an out-of-range number is replaced by the default. With a
        // range of 1 to 100, "12abc" is read as 12 and gets the second note, while "0" gets the
        // first.
        if (number < key.minimum || number > key.maximum)
          notes.push_back({line, name, allowed + "; " + std::to_string(key.defaultValue) + " is used"});
        else if (!plain)
          notes.push_back({line, name, allowed + "; the modules read it as " + std::to_string(number)});
        break;
      }
      case SettingKind::text:
        if (value->size() > static_cast<size_t>(key.length))
          notes.push_back({line, name,
                           name + " holds at most " + std::to_string(key.length) + " characters; the modules use " +
                               Quoted(value->substr(0, static_cast<size_t>(key.length)))});
        break;
    }
  }
  // Notes were gathered by kind; sorting puts them in file order, and a stable sort keeps that
  // gathering order for notes on the same line.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.line < b.line; });
  for (const ConfigNote& note : notes) add(settingsPath_, note.line, note.text);

  // Every message the modules post goes to one area, which BBSHOST.CFG must define.
  long area = Settings{}.SysopMessageArea;
  // Cut and converted as in the loop above, so the area looked up is the one the modules read.
  // Without the setting, the default of Settings is checked instead.
  if (const auto v = settings_.get("SysopMessageArea")) area = SettingNumber(v->substr(0, kSettingNumberChars).c_str());
  // A number outside the bounds is not looked up, since the modules would not use it as an area.
  if (area >= kSysopMessageAreaMin && area <= kSysopMessageAreaMax && !config_.areas.find(static_cast<int>(area)))
    add(settingsPath_, settings_.lineOf("SysopMessageArea"),
        "SysopMessageArea is " + std::to_string(area) + ", which " + config_.path +
            " does not define (Area): validation messages and the editor's messages cannot be posted");
}

void Checker::templateFile() {
  // A spelling in another case is accepted; when no file is found, the standard name serves for
  // the read and for the messages.
  std::string path = FindFileIgnoringCase(config_.systemDir + "KALDERUS.TPL");
  if (path.empty()) path = config_.systemDir + "KALDERUS.TPL";
  std::string bytes;
  switch (ReadRegularFile(path, ConfigFile::kMaxFileSize, bytes)) {
    case ReadResult::missing: return;  // the user editor writes the 64 default templates
    case ReadResult::notAFile: add(path, 0, "is no regular file; the modules use the default templates"); return;
    case ReadResult::tooLarge: add(path, 0, "is larger than 1 MiB: no template file"); return;
    case ReadResult::failed:
      add(path, 0, std::string("cannot be read (") + std::strerror(errno) + "); the modules use the default templates");
      return;
    case ReadResult::ok: break;
  }
  if (bytes.size() < static_cast<size_t>(kTemplateFileSize)) {
    // Integer division counts the complete templates: ten and a half give 10, so the message says
    // that templates from 11 on are not all there.
    const size_t whole = bytes.size() / sizeof(ValidateTemplate);
    add(path, 0,
        "holds " + std::to_string(bytes.size()) + " bytes; the " + std::to_string(kTemplateCount) + " templates take " +
            std::to_string(kTemplateFileSize) + ", so templates " + std::to_string(whole + 1) + " to " +
            std::to_string(kTemplateCount) + " are not all there");
  }
}

void Checker::questionnaire() {
  QuestionnaireFiles files;
  std::string problem;
  // The problem is put on the settings file's line, which is why moduleSettings() has to run
  // before this.
  if (!FindQuestionnaireFiles(config_, files, problem)) {
    add(settingsPath_, settings_.lineOf("Questionnaire"), problem + "; new users get no questionnaire");
    return;
  }
  std::string bytes;
  switch (ReadRegularFile(files.questions, kMaxQuestionFileSize, bytes)) {
    case ReadResult::missing:
      // Only a questionnaire the settings name is missed.
      if (settings_.lineOf("Questionnaire") > 0)
        add(settingsPath_, settings_.lineOf("Questionnaire"),
            "there is no " + files.questions + " (Questionnaire); new users get no questionnaire");
      // Reached silently when the setting is absent: a BBS without a questionnaire is in order.
      return;
    case ReadResult::notAFile: add(files.questions, 0, "is no regular file; new users get no questionnaire"); return;
    case ReadResult::tooLarge:
      add(files.questions, 0,
          "is larger than " + std::to_string(kMaxQuestionFileSize) + " bytes; new users get no questionnaire");
      return;
    case ReadResult::failed:
      add(files.questions, 0,
          std::string("cannot be read (") + std::strerror(errno) + "); new users get no questionnaire");
      return;
    case ReadResult::ok: break;
  }
  const QuestionFile parsed = ParseQuestions(bytes);
  for (const ConfigNote& note : parsed.notes) add(files.questions, note.line, note.text);
  // Separate from the parser's notes, because a file of comments alone could be free of mistakes
  // and still ask nothing.
  if (parsed.questions.empty()) add(files.questions, 0, "holds no question; new users get no questionnaire");
}

void Checker::messageAreas() {
  for (const auto& [number, area] : config_.areas.all()) {
    bool any = false;
    // The call stands before "|| any" on purpose: the other way round, the first file found would
    // keep the remaining ones from being checked.
    for (const char* part : {".JHR", ".JDT", ".JDX", ".JLR"}) any = secretFile(area.basePath + part) || any;
    if (!any) continue;  // a new base: the first message makes it
    const std::string header = area.basePath + ".JHR";
    // The base is opened even if only one of its four files exists, so leftovers without a header
    // are reported as no message base.
    JamReader reader(area.basePath);
    if (!reader.open()) {
      add(header, 0,
          "is no JAM message base (no readable JAM header): no message can be posted in area " +
              std::to_string(number));
      continue;
    }
    struct stat st {};
    // A missing .JDX matters only with active messages in the header; secretFile stayed silent
    // about it above.
    if (reader.header().activeMsgs > 0 && stat((area.basePath + ".JDX").c_str(), &st) != 0)
      add(area.basePath + ".JDX", 0, "is missing, while the base holds messages: none of them can be found");
  }
}

void Checker::textScreens() {
  // textDir ends in a slash, as the file names appended to it below show; it is taken off for the
  // messages.
  const std::string where = config_.textDir.substr(0, config_.textDir.size() - 1);
  struct stat st {};
  if (stat(where.c_str(), &st) != 0) return;  // said with BBSHOST.CFG
  const Settings defaults{};
  struct Screen {
    const char* key;
    const char* name;  // the default
    size_t length;
    const char* edited;
  } kScreens[] = {{"LevelTextFile", defaults.LevelTextFile, sizeof defaults.LevelTextFile - 1, "a level"},
                  {"FlagTextFile", defaults.FlagTextFile, sizeof defaults.FlagTextFile - 1, "the flags"}};
  for (const Screen& s : kScreens) {
    const auto value = settings_.get(s.key);
    // A configured name is cut to what the field in Settings holds besides its terminator, so the
    // file searched for is the one the modules would ask for.
    const std::string name = value ? value->substr(0, s.length) : s.name;
    if (name.empty()) continue;
    bool found = false;
    // One of the three formats is enough, in any case of letters.
    for (const char* extension : {".ANS", ".AVT", ".ASC"})
      found = found || !FindFileIgnoringCase(config_.textDir + name + extension).empty();
    if (found) continue;
    const std::string lost = "; the user editor shows no help while " + std::string(s.edited) + " is edited";
    // A name from the settings is reported at its line there; a default has no line, so the text
    // directory is named instead.
    if (value)
      add(settingsPath_, settings_.lineOf(s.key),
          "there is no text screen " + name + " (.ANS, .AVT or .ASC) in " + where + " (" + s.key + ")" + lost);
    else
      add(where, 0, "holds no text screen " + name + " (.ANS, .AVT or .ASC; " + s.key + " by default)" + lost);
  }
}

std::vector<CheckProblem> Checker::run() {
  struct stat st {};
  if (stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // The second stat tells the two reasons apart, as the condition above joins them.
    add(dir_, 0, stat(dir_.c_str(), &st) != 0 ? "does not exist" : "is no directory");
    return problems_;
  }
  if (!config_.load(dir_)) {
    // An empty error means that no configuration file was found, as opposed to one that could not
    // be loaded.
    add(config_.path, 0,
        !config_.error.empty() ? Reason(config_.error, config_.path)
                               : "there is none: no BBS is here (bbshost demo DIR makes one)");
    return problems_;
  }
  // The same file is read a second time as plain lines, because config_ holds the resulting values
  // while hostConfig() and userFile() need the line numbers of keys.
  hostFile_.load(config_.path);
  hostConfig();
  userFile();
  // The result is ignored: either history file may be absent, but one that exists has to be
  // private.
  for (const char* history : {"UserHist.Log", "UserHist.Old"}) secretFile(config_.userFileDir + history);
  moduleSettings();
  templateFile();
  questionnaire();
  messageAreas();
  textScreens();
  return problems_;
}

}  // namespace

std::vector<CheckProblem> CheckBbs(const std::string& dir) { return Checker(dir).run(); }

// Problems are appended to out, one per line, and the summary to err, so the list can be
// redirected by itself. Returns 0 only when nothing was found, 1 otherwise.
int RunCheck(const std::string& dir, std::string& out, std::string& err) {
  const std::vector<CheckProblem> problems = CheckBbs(dir);
  // The middle field of the note, a setting's name elsewhere, is left empty because a problem
  // keeps only file, line and text.
  for (const CheckProblem& p : problems) out += NoteText(p.file, {p.line, "", p.text}) + "\n";
  const std::string count = problems.size() == 1 ? "1 problem" : std::to_string(problems.size()) + " problems";
  err += "bbshost check: " + (problems.empty() ? std::string("no problems") : count) + " in " + dir + "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace bbshost
