/*
 * Turns BBSHOST.CFG into the settings a node runs on, and words whatever is wrong with the file as
 * notes for its reader. HostConfigFile::load resolves the directories first, then reads the keys;
 * a bad value becomes a note in problems and does not stop the loading. The directories it
 * resolved are kept with the lines that named them, and missingDirectories looks at the disk for
 * them later. SayConfigProblems joins both kinds of note, in line order, for the terminal and the
 * log. After load, useNode can move the settings to another node, and fill copies a few of them
 * into the fixed-size fields of HostVars, which is where a path that is too long is refused.
 */
#include "bbshost/app/host_config.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "bbshost/node/fuzzy.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/config_file.h"
#include "bbshost/store/log_file.h"

namespace bbshost {

namespace {
// An empty dir would become "/", the root, so Resolve deals with an empty value before it calls
// this.
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// bbsDir must already end in '/'. With "/bbs/", the value "TEXT" gives "/bbs/TEXT/" and
// "/srv/text" gives "/srv/text/"; an empty value and "." both give "/bbs/".
std::string Resolve(const std::string& bbsDir, const std::string& value) {
  if (value.empty()) return bbsDir;
  if (value == ".") return bbsDir;
  return WithSlash(value[0] == '/' ? value : bbsDir + value);
}

// Base 0 lets a value be written as 0x10 (16), but also makes 010 mean 8. The whole text must be a
// number: "60 min" is refused. A number too big for long comes back from strtol as the largest or
// smallest long, which the range check then refuses. On false, out is untouched, and callers count
// on that to keep their default.
bool ParseInt(const std::string& text, long minimum, long maximum, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || v < minimum || v > maximum) return false;
  out = static_cast<int>(v);
  return true;
}

// The directory a path is in, ending in '/'.
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The closing slashes are gone by now, so "/bbs/NODE1/" gives "/bbs/" and not itself. "/" stays
  // "/", since the loop leaves one character, and a bare name is in "./".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The keys that load reads. A key added there must be added here too, or its line is reported as
// not used and NearestKey cannot suggest it.
const std::vector<std::string_view> kHostKeys = {
    "SysopName",     "DateOrder",       "PasswordMask", "UserFileDir",  "SystemDir",    "TextDir",    "AnswersDir",
    "NodeDir",       "ModuleDir",       "LogFile",      "NewUserLevel", "SysopLevel",   "Node",       "CharSet",
    "Area",          "Resident",        "Colour",       "CallMinutes",  "HistoryMaxKB", "SshNewUser", "LogInSeconds",
    "MaxPerAddress", "NewUsersPerHour", "IdleSeconds",  "BbsName"};

// The shortest text that names dir from the working directory; dir itself when it is shorter
// or no relative path can be made.
std::string ShortestName(const std::string& dir) {
  namespace fs = std::filesystem;
  // The error_code forms are used so that a working directory that is gone gives back dir instead
  // of throwing.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec || dir.empty() || dir[0] != '/') return dir;
  // Both paths have their symbolic links resolved before they are compared, because
  // lexically_relative works on the text alone.
  const fs::path target = fs::weakly_canonical(fs::path(dir), ec);
  if (ec) return dir;
  std::string relative = target.lexically_relative(fs::weakly_canonical(cwd, ec)).generic_string();
  if (ec || relative.empty()) return dir;
  relative = WithSlash(relative);
  // The same directory, or none at all: a symbolic link on the way might lead elsewhere.
  struct stat a {
  }, b{};
  // A dir that does not exist has nothing to be compared with, so its relative name is taken as it
  // is. One that exists must be the same device and inode under both names.
  if (stat(dir.c_str(), &a) == 0 && (stat(relative.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino))
    return dir;
  // From "/bbs", the directory "/bbs/TEXT/" becomes "TEXT/", 5 characters for 10. A relative name
  // holds only while the working directory stays the same.
  return relative.size() < dir.size() ? relative : dir;
}

// A text field of N bytes holds N - 1 characters and its terminator.
template <size_t N>
bool CopyField(char (&field)[N], const std::string& text, bool isDirectory, const char* what, std::string& error) {
  // Only a directory that does not fit is shortened; one that fits keeps its absolute path. Other
  // text is never altered, since a cut name would be another name.
  const std::string value = isDirectory && text.size() >= N ? ShortestName(text) : text;
  if (value.size() >= N) {
    char message[512];
    if (isDirectory)
      std::snprintf(message, sizeof message,
                    "the %s %s is %zu characters long with its closing '/', but the host configuration holds "
                    "directories of at most %zu; give the directory a shorter path",
                    what, text.c_str(), text.size(), N - 1);
    else
      std::snprintf(message, sizeof message,
                    "the %s \"%s\" is %zu characters long, but the host configuration holds at most %zu", what,
                    text.c_str(), text.size(), N - 1);
    error = message;
    return false;
  }
  std::snprintf(field, N, "%s", value.c_str());
  return true;
}
}  // namespace

// Returns the known key most like the given one, or an empty string when none is close enough.
std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known) {
  // Close both ways, so that a short key is not taken for a longer one it is part of (Dir,
  // NodeDir): one letter in four wrong, or one letter in a shorter key.
  auto close = [](std::string_view text, std::string_view pattern) {
    // The limit is 50 for a pattern of 2 letters, 66 for 3, and 75 from 4 on. The test of n comes
    // first in the condition and so also keeps an empty pattern from dividing by zero.
    const int n = static_cast<int>(pattern.size());
    const int similarity = FuzzySimilarity(text, pattern);
    return n >= 2 && similarity >= std::min(75, 100 * (n - 1) / n) ? similarity : 0;
  };
  std::string_view best;
  int bestSimilarity = 0;
  for (std::string_view k : known) {
    // The weaker direction counts, so one that falls below its limit gives 0 and rules the key
    // out.
    const int similarity = std::min(close(k, key), close(key, k));
    // Strictly greater: of two keys equally close, the one earlier in known wins.
    if (similarity > 0 && similarity > bestSimilarity) {
      best = k;
      bestSimilarity = similarity;
    }
  }
  return std::string(best);
}

// Completes the file's own notes with the likely key, as in " (NodeDir?); the line is not used".
std::vector<ConfigNote> UnknownKeys(const ConfigFile& file, const std::vector<std::string_view>& known) {
  std::vector<ConfigNote> notes = file.unknownKeyNotes(known);
  for (ConfigNote& note : notes) {
    const std::string nearest = NearestKey(note.key, known);
    note.text += nearest.empty() ? "; the line is not used" : " (" + nearest + "?); the line is not used";
  }
  return notes;
}

// Returns whether the configuration file was loaded; without one, the defaults are still resolved
// into usable paths. Problems, directories and resident modules are added to what the object
// holds, so load is meant to run once on each object.
bool HostConfigFile::load(const std::string& dir) {
  char resolved[PATH_MAX];
  // Absolute, so that the paths stay right when the node works in its own directory.
  bbsDir = WithSlash(realpath(dir.c_str(), resolved) ? resolved : dir);
  ConfigFile file;
  // path is the name shown in front of every note, so it is set even when there is no such file.
  path = FindFileIgnoringCase(bbsDir + "BBSHOST.CFG");
  if (path.empty()) path = bbsDir + "BBSHOST.CFG";
  bool found = file.load(bbsDir + "BBSHOST.CFG");
  error = file.error();

  auto problem = [&](const char* key, const std::string& text) { problems.push_back({file.lineOf(key), key, text}); };
  // A key that is absent leaves the default in out; a key given with no value empties it, which is
  // why some settings are tested for empty afterwards.
  auto text = [&](const char* key, std::string& out) {
    if (auto v = file.get(key)) out = *v;
  };
  // A refused value leaves out as it was, and the note can therefore name the value in use.
  auto number = [&](const char* key, long minimum, long maximum, int& out) {
    if (auto v = file.get(key))
      if (!ParseInt(*v, minimum, maximum, out))
        problem(key, std::string(key) + " must be a number from " + std::to_string(minimum) + " to " +
                         std::to_string(maximum) + ", not \"" + *v + "\"; " + std::to_string(out) + " is used");
  };

  text("SysopName", sysopName);
  text("BbsName", bbsName);
  if (bbsName.empty()) bbsName = "bbshost";
  if (auto v = file.get("DateOrder")) {
    if (strcasecmp(v->c_str(), "DMY") == 0)
      dayFirst = true;
    else if (strcasecmp(v->c_str(), "MDY") == 0)
      dayFirst = false;
    else
      problem("DateOrder", "DateOrder must be DMY or MDY, not \"" + *v + "\"; DMY is used");
  }
  // One byte, not one letter: a character that takes several bytes in UTF-8 is refused.
  if (auto v = file.get("PasswordMask")) {
    if (v->size() == 1)
      passwordMask = (*v)[0];
    else
      problem("PasswordMask",
              "PasswordMask must be one character, not \"" + *v + "\"; " + std::string(1, passwordMask) + " is used");
  }
  // The values here are the defaults. users and system start empty, which Resolve takes as the BBS
  // directory itself.
  std::string users, system, textDirValue = "TEXT", answers = "ANSWERS", node = "NODE1", modules, log = "bbshost.log";
  text("UserFileDir", users);
  text("SystemDir", system);
  text("TextDir", textDirValue);
  text("AnswersDir", answers);
  text("NodeDir", node);
  text("ModuleDir", modules);
  text("LogFile", log);
  userFileDir = Resolve(bbsDir, users);
  systemDir = Resolve(bbsDir, system);
  textDir = Resolve(bbsDir, textDirValue);
  answersDir = Resolve(bbsDir, answers);
  nodeDir = Resolve(bbsDir, node);
  // Empty has a meaning of its own here (the modules are looked for beside the program), so it
  // must not go through Resolve, which would make it the BBS directory.
  moduleDir = modules.empty() ? "" : Resolve(bbsDir, modules);
  if (log.empty()) log = "bbshost.log";
  logFile = log[0] == '/' ? log : bbsDir + log;

  auto named = [&](const char* key, const std::string& path, const char* what) {
    directories.push_back({file.lineOf(key), key, path, what});
  };
  named("UserFileDir", userFileDir, "no user can log in");
  named("SystemDir", systemDir, "the modules have neither their settings nor their templates");
  named("TextDir", textDir, "no text screen can be shown");
  named("AnswersDir", answersDir, "new users' answers cannot be kept");
  // The parent is checked, not the node directory, which may still have to be made.
  named("NodeDir", ParentOf(nodeDir), "no node directory can be made in it");
  if (!moduleDir.empty()) named("ModuleDir", moduleDir, "no module can be loaded");
  named("LogFile", ParentOf(logFile), "nothing can be logged");

  number("NewUserLevel", 0, 65535, newUserLevel);
  number("SysopLevel", 0, 65535, sysopLevel);
  number("CallMinutes", 1, 1440, callMinutes);
  number("Node", 1, 255, nodeNumber);
  number("HistoryMaxKB", 1, 1048576, historyMaxKb);
  number("LogInSeconds", 5, 3600, logInSeconds);
  number("IdleSeconds", 1, 86400, idleSeconds);
  number("MaxPerAddress", 1, 64, maxPerAddress);
  number("NewUsersPerHour", 0, 16, newUsersPerHour);
  if (auto v = file.get("SshNewUser")) {
    // The bounds leave out blanks, control characters and anything beyond ASCII. An empty value is
    // refused as well, and the name before it stays.
    bool word = !v->empty() && v->size() <= 32;
    for (unsigned char c : *v) word = word && c > 0x20 && c < 0x7F;
    if (word)
      sshNewUser = *v;
    else
      problem("SshNewUser", "SshNewUser must be one word of at most 32 printable characters, not \"" + *v + "\"; " +
                                sshNewUser + " is used");
  }
  if (auto v = file.get("CharSet")) {
    if (strcasecmp(v->c_str(), "UTF-8") == 0 || strcasecmp(v->c_str(), "UTF8") == 0)
      utf8 = true;
    else if (strcasecmp(v->c_str(), "CP437") == 0)
      utf8 = false;
    else
      problem("CharSet", "CharSet must be UTF-8 or CP437, not \"" + *v + "\"; UTF-8 is used");
  }

  // Area <number> <base> <name ...>
  std::map<int, int> areaLines;  // the line that defined each area number
  // In "1 MSGS/SYSOP Sysop messages", %n stores 13, the offset where the name starts, so the name
  // may contain blanks. %255s leaves room for the terminator in base. %n does not count in
  // sscanf's result, hence the comparison with 2.
  for (const auto& [line, value] : file.getAllLines("Area")) {
    int number = 0;
    char base[256] = {};
    int consumed = 0;
    if (std::sscanf(value.c_str(), "%d %255s %n", &number, base, &consumed) < 2 || consumed == 0 ||
        !areas.define(number, value.substr(static_cast<size_t>(consumed)), base[0] == '/' ? base : bbsDir + base)) {
      problems.push_back(
          {line, "Area",
           "Area needs a number from 1 to 200, a JAM base and a name, not \"" + value + "\"; the line is not used"});
      continue;
    }
    // Looked up before the line below overwrites the entry, or the note would name its own line as
    // the earlier one.
    if (auto earlier = areaLines.find(number); earlier != areaLines.end())
      problems.push_back({line, "Area",
                          "Area " + std::to_string(number) + " is defined again; this line replaces line " +
                              std::to_string(earlier->second)});
    areaLines[number] = line;
  }
  // Done after all Area lines are read, so an area defined twice is listed once, with its final
  // base and line.
  for (const auto& [number, area] : areas.all())
    directories.push_back({areaLines[number], "Area " + std::to_string(number), ParentOf(area.basePath),
                           "no message can be posted in area " + std::to_string(number)});
  for (const auto& line : file.getAll("Resident")) residentModules.push_back(line);
  // Colour <code> <attribute>, both numbers (0x.. allowed)
  for (const auto& [line, value] : file.getAllLines("Colour")) {
    // %i accepts 0x11 as well as 17. The range is tested before the casts, which would otherwise
    // turn 0x111 into 0x11.
    int code = -1, attr = -1;
    if (std::sscanf(value.c_str(), "%i %i", &code, &attr) != 2 || code < 0 || code > 0xFF || attr < 0 || attr > 0xFF ||
        !theme.set(static_cast<uint8_t>(code), static_cast<uint8_t>(attr)))
      problems.push_back({line, "Colour",
                          "Colour needs a colour code and a PC attribute (0 to 0xFF each), not \"" + value +
                              "\"; the line is not used"});
  }
  // These three keys may be given many times, so repeating them is no problem to report.
  for (ConfigNote& note : file.repeatedKeyNotes({"Area", "Resident", "Colour"})) problems.push_back(std::move(note));
  for (ConfigNote& note : UnknownKeys(file, kHostKeys)) problems.push_back(std::move(note));
  // Notes come in groups by kind, and sorting puts them in the order of the file. The stable sort
  // keeps notes on the same line in the order they were found.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.line < b.line; });
  return found;
}

// Looks at the disk on each call, so the answer can change after load. With givenOnly, directories
// that are only defaults are passed over.
std::vector<ConfigNote> HostConfigFile::missingDirectories(bool givenOnly) const {
  std::vector<ConfigNote> notes;
  for (const NamedDirectory& d : directories) {
    if (givenOnly && d.line == 0) continue;
    // Without its closing '/', a plain file is found by stat and reported as no directory; with
    // it, stat would fail with ENOTDIR and the file would be said not to exist. The root keeps its
    // slash.
    const std::string shown = d.dir.size() > 1 && d.dir.back() == '/' ? d.dir.substr(0, d.dir.size() - 1) : d.dir;
    struct stat st {};
    std::string text;
    if (stat(shown.c_str(), &st) != 0)
      text = errno == ENOENT || errno == ENOTDIR ? shown + " does not exist"
                                                 : "cannot look at " + shown + " (" + std::strerror(errno) + ")";
    else if (!S_ISDIR(st.st_mode))
      text = shown + " is no directory";
    else
      continue;
    notes.push_back({d.line, d.key, d.key + (d.line == 0 ? " (by default): " : ": ") + text + "; " + d.what});
  }
  return notes;
}

// Gives "BBSHOST.CFG:12: text", or "BBSHOST.CFG: text" for a note that belongs to no line.
std::string NoteText(const std::string& file, const ConfigNote& note) {
  return note.line > 0 ? file + ":" + std::to_string(note.line) + ": " + note.text : file + ": " + note.text;
}

// The notes are added to err when it is given and go to stderr otherwise; the log gets them either
// way. With nothing to say it returns before a LogFile is made.
void SayConfigProblems(const HostConfigFile& config, std::string* err) {
  std::vector<ConfigNote> notes = config.problems;
  for (ConfigNote& note : config.missingDirectories(true)) notes.push_back(std::move(note));
  std::stable_sort(notes.begin(), notes.end(),
                   [](const ConfigNote& a, const ConfigNote& b) { return a.line < b.line; });
  if (notes.empty()) return;
  SystemClock clock;
  LogFile log(config.logFile, clock);
  for (const ConfigNote& note : notes) {
    const std::string line = NoteText(config.path, note);
    if (err)
      *err += "bbshost: " + line + "\n";
    else
      std::fprintf(stderr, "bbshost: %s\n", line.c_str());
    log.write(0, line);
  }
}

// All or nothing: the texts are copied into local blocks first, so on false vars is unchanged and
// error tells of the first text that did not fit.
bool HostConfigFile::fill(HostVars& vars, std::string& error) const {
  HostConfig block{};
  char answers[sizeof vars.answersDir] = {};
  if (!CopyField(block.sysopName, sysopName, false, "SysopName", error) ||
      !CopyField(block.userFileDir, userFileDir, true, "user-file directory", error) ||
      !CopyField(block.systemDir, systemDir, true, "system directory", error) ||
      !CopyField(answers, answersDir, true, "answers directory", error))
    return false;
  block.dateFormat = dayFirst ? 1 : 0;
  block.passwordMask = passwordMask;
  // Replaces the whole block: a field of HostConfig not set above becomes zero, whatever vars held
  // before.
  vars.config = block;
  std::memcpy(vars.answersDir, answers, sizeof answers);
  return true;
}

// A starting BBSHOST.CFG for load to read, so its keys must stay among kHostKeys. The lines for
// ModuleDir and Colour are commented out and show only the form. The name is put in as it stands
// and has to fit on one line.
std::string DefaultHostConfigText(const std::string& sysopName) {
  return "; bbshost configuration: one \"Key Value\" a line, ';' starts a comment.\n"
         "; Directories are taken from this BBS directory unless they start with '/'.\n"
         "\n"
         "; The system operator, as the user file knows him or her.\n"
         "SysopName     " +
         sysopName +
         "\n"
         "; The BBS's name, in the title of the page browsers call from (bbshost listen --http-port).\n"
         "BbsName       bbshost demo BBS\n"
         "; Dates on screen: DMY (day first) or MDY (month first).\n"
         "DateOrder     DMY\n"
         "; Shown in place of every character of a hidden password.\n"
         "PasswordMask  *\n"
         "; Where the user file (Users.Bbs) and its index (UsersIdx.Bbs) are.\n"
         "UserFileDir   .\n"
         "; The system directory: module settings (KALDERUS.CFG), templates, VALIDATE texts.\n"
         "SystemDir     .\n"
         "; Text screens (.ANS, .AVT, .ASC).\n"
         "TextDir       TEXT\n"
         "; Questionnaire answers (.ASW and .IDX files).\n"
         "AnswersDir    ANSWERS\n"
         "; This node's own directory (the message editor's MsgTmp).\n"
         "NodeDir       NODE1\n"
         "; The node's log.\n"
         "LogFile       bbshost.log\n"
         "; Where the modules (kalderus.so, onlval.so) are; empty: lib/bbshost beside the\n"
         "; program's bin directory (an installed copy), then the program's own directory.\n"
         ";ModuleDir    \n"
         "; Levels: what a new user gets until validated, and what the user editor needs.\n"
         "NewUserLevel  5\n"
         "SysopLevel    100\n"
         "; Minutes a call may last, 1 to 1440; callers at the sysop level have no limit.\n"
         "CallMinutes   60\n"
         "; Kilobytes of UserHist.Log, the history of user records, before it becomes UserHist.Old.\n"
         "HistoryMaxKB  4096\n"
         "; The SSH user name that registers a new user, with any password (bbshost listen --ssh-port).\n"
         "SshNewUser    new\n"
         "; Seconds a caller over the network has for name and password (a new user too).\n"
         "LogInSeconds  120\n"
         "; Seconds a caller over the network may type nothing before the line is closed.\n"
         "IdleSeconds   300\n"
         "; Connections open at once from one address; more are turned away.\n"
         "MaxPerAddress 2\n"
         "; Registrations one address may begin in an hour, 0 to 16; 0: no limit.\n"
         "NewUsersPerHour 3\n"
         "; The node number on the status line.\n"
         "Node          1\n"
         "; Character set of the local terminal: UTF-8 or CP437.\n"
         "CharSet       UTF-8\n"
         "; Message areas: Area <number> <JAM base, without extension> <name>.\n"
         "Area 1 MSGS/SYSOP Sysop messages\n"
         "; Modules loaded when the node starts, which stay resident.\n"
         "Resident      onlval\n"
         "; Colour <code> <PC attribute>: change the attribute a colour code is shown in.\n"
         ";Colour 0x11 0x4F\n";
}

// Called after load. The digits that end the directory's name are replaced by n: for node 3,
// "/bbs/NODE12/" becomes "/bbs/NODE3/", and "/bbs/work/", which has none, becomes "/bbs/work3/".
// For the node already set, NodeDir stays exactly as configured. The parent directory does not
// change, so the entry load made for it still holds.
void HostConfigFile::useNode(int n) {
  if (n == nodeNumber) return;
  std::string dir = nodeDir;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // Only digits at the very end count; the cast is needed because isdigit is undefined for a
  // negative char.
  size_t digits = dir.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(dir[digits - 1]))) --digits;
  nodeDir = dir.substr(0, digits) + std::to_string(n) + "/";
  nodeNumber = n;
}

}  // namespace bbshost
