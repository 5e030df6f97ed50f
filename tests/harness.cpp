/*
 * Gives each module test a BBS of its own in a fresh temporary directory. Construction fills the
 * host variables, wires the message and text-screen services into the node and makes the directory
 * current; destruction goes back to the old one and deletes the tree. A test puts files and keys
 * in place, calls run, then reads the outcome from the screen model, the log or the user file on
 * disk.
 */
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Cuts text to N - 1 bytes and ends it with a NUL. N is taken from the array itself, so a plain
// pointer does not compile here.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}
}  // namespace

ModuleTest::ModuleTest() {
  char tmpl[] = "/tmp/kalderus-test-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) std::abort();
  dir = std::string(made) + "/";

  HostVars& v = node.vars();
  CopyText(v.config.sysopName, "Sysop Sam");
  CopyText(v.config.userFileDir, dir);
  CopyText(v.config.systemDir, dir);
  CopyText(v.answersDir, dir);
  v.config.dateFormat = 1;
  v.config.passwordMask = '*';
  // Day, month and years since 1900: 126 is 2026. This is the day the fixture's fake clock stands
  // at, so change both together.
  v.today = PackedDate{22, 12, 126};
  v.user = makeUser("Sysop Sam");
  v.user.attributes = USER_ATTR_ANSI;
  v.userRecordNumber = 0;

  node.setUserFile(dir + "Users.Bbs");
  node.setLogFile(dir + "bbshost.log");
  mkdir((dir + "TEXT").c_str(), 0755);
  mkdir((dir + "MSGS").c_str(), 0755);
  areas.define(1, "Sysop messages", dir + "MSGS/SYSOP");
  messages = std::make_unique<bbshost::MessageService>(node, node.logSink(), node.clock(), dir, areas);
  textScreens = std::make_unique<bbshost::TextScreens>(
      node.screen(), node.vars().user, node.logSink(), [this] { return node.keyPressed(); }, dir + "TEXT/");
  node.setMessages(messages.get());
  node.setTextScreens(textScreens.get());
  // The message editor's MsgTmp is looked for in the current directory.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previousDir_ = cwd;
  if (chdir(dir.c_str()) != 0) std::abort();
  HostBind(node.api());
}

ModuleTest::~ModuleTest() {
  // Leave the directory before deleting it, or the next test in this process would start in one
  // that is gone. previousDir_ is empty when getcwd failed, and then there is nowhere to return
  // to.
  if (!previousDir_.empty() && chdir(previousDir_.c_str()) != 0) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

bool ModuleTest::run(const std::function<void()>& body) {
  node.setLine(node.line());  // not hung up, with whatever keys the test gives it now
  node.prepareModuleRun();
  HostBind(node.api());
  // Only SessionEnded is caught; another exception goes on to the test framework.
  try {
    body();
  } catch (const bbshost::SessionEnded&) {
    return false;  // host code that hung up
  }
  // Module code hung up on returns through the services' hang-up results; the host then
  // keeps nothing it did to the live record after its termination handler.
  if (!node.lineGone()) return true;
  node.dropLiveChangesAfterHangUp();
  return false;
}

std::string ModuleTest::row(int r) const {
  std::string text = node.screen().rowText(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int ModuleTest::colourAt(int column, int r) const { return node.theme().codeOf(node.screen().at(column, r).attr); }

std::string ModuleTest::screenDump() const {
  std::ostringstream out;
  for (int r = 1; r <= 24; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", r);
    out << number << row(r) << "\n";
  }
  return out.str();
}

void ModuleTest::writeFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  node.userFile().invalidate();  // the test may have rewritten the user file
}

std::string ModuleTest::readFile(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ModuleTest::fileExists(const std::string& name) const {
  struct stat st {};
  return stat(path(name).c_str(), &st) == 0;
}

// An entry shorter than the stamp gives an empty string: the min keeps substr from throwing on a
// start past the end. Without a log file the list is empty.
std::vector<std::string> ModuleTest::logLines() const {
  std::vector<std::string> lines;
  std::ifstream in(path("bbshost.log"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line.substr(std::min(line.size(), bbshost::LogFile::kStampWidth)));
  return lines;
}

UserRecord ModuleTest::makeUser(const std::string& name) {
  UserRecord u;
  // Zeroes the fields not set below as well, since writeUsers stores the record's raw bytes.
  std::memset(&u, 0, sizeof u);
  CopyText(u.name, name);
  CopyText(u.password, "secret");
  u.level = 10;
  CopyText(u.country, "Netherlands");
  CopyText(u.city, "Utrecht");
  u.birthDate = PackedDate{5, 12, 92};
  u.firstCallDate = PackedDate{1, 3, 125};
  u.lastCallDate = PackedDate{20, 12, 126};
  u.attributes = USER_ATTR_ANSI;
  u.logLevel = 1;
  u.screenLength = 24;
  return u;
}

void ModuleTest::writeUsers(const std::vector<UserRecord>& users) const {
  std::string bytes;
  for (const auto& u : users) bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
  writeFile("Users.Bbs", bytes);
  node.userFile().invalidate();
}

UserRecord ModuleTest::storedUser(int n) const {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  const std::string bytes = readFile("Users.Bbs");
  // Record n starts n whole records in, so record 2 needs a file of at least three. The check
  // below stops a negative n before this offset is used.
  const size_t at = static_cast<size_t>(n) * USER_RECORD_SIZE;
  if (n >= 0 && bytes.size() >= at + USER_RECORD_SIZE) std::memcpy(&u, bytes.data() + at, sizeof u);
  return u;
}
