// Runs module code in process against the node core: a scripted keyboard, the screen model
// as the caller's terminal, and a fresh BBS directory per test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/messages.h"
#include "bbshost/node/node.h"
#include "bbshost/node/text_screens.h"
#include "bbshost/store/clock.h"
#include "host/host.h"

// The node as module tests see it. node.flush, when set, looks at the screen whenever the node
// flushes it to the line (waiting: before a key is read); it is the scripted line's watcher.
class TestNode : public bbshost::Node {
 public:
  TestNode(bbshost::ScriptedLine& line, const bbshost::Clock& clock) : Node(line, clock), flush(line.onFlush) {}
  std::function<void(bool waiting)>& flush;
};

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest();
  ~ModuleTest() override;

  // Keys the caller will type, in order. mark() holds back what follows from polls
  // (HostKeyPressed) until a blocking read has got past it.
  void keys(const std::string& text) { script.pushText(text); }
  void key(int code) { script.push(code); }
  void mark() { script.pushMark(); }

  // Runs module code (or the host's); false when it ran out of keys and the node hung up on
  // it: module code then returns through the services' hang-up results, host code by the
  // node's SessionEnded.
  bool run(const std::function<void()>& body);

  // The screen: a row's text with trailing blanks dropped, a cell's glyph and colour code
  // (-1 when its attribute is no colour code's), the cursor as (column, row).
  std::string row(int r) const;
  std::string rowRaw(int r) const { return node.screen().rowText(r); }
  char charAt(int column, int r) const { return static_cast<char>(node.screen().at(column, r).ch); }
  int colourAt(int column, int r) const;
  std::pair<int, int> cursor() const { return {node.screen().column(), node.screen().row()}; }
  // Writes rows 1-24 as text with a row number, for failure messages.
  std::string screenDump() const;

  // Files in the BBS directory (which is the system, user-file and answers directory).
  std::string path(const std::string& name) const { return dir + name; }
  void writeFile(const std::string& name, const std::string& bytes) const;
  std::string readFile(const std::string& name) const;
  bool fileExists(const std::string& name) const;
  // The module's configuration file, KALDERUS.CFG.
  void config(const std::string& text) const { writeFile("KALDERUS.CFG", text); }
  // The log's entries without their time stamps.
  std::vector<std::string> logLines() const;

  // A plausible user record; the user file as a whole.
  static UserRecord makeUser(const std::string& name);
  void writeUsers(const std::vector<UserRecord>& users) const;
  // Record n as the user file holds it now; all zero when the file does not reach it.
  UserRecord storedUser(int n) const;

  bbshost::ScriptedLine script;
  bbshost::FakeClock clock{1798000000};  // 2026-12-22
  TestNode node{script, clock};
  std::string dir;  // ends in '/'; the node's directory and the current one while the test runs
  // Area 1 "Sysop messages" in MSGS/SYSOP; text screens in TEXT/.
  bbshost::MessageAreas areas;
  std::unique_ptr<bbshost::MessageService> messages;
  std::unique_ptr<bbshost::TextScreens> textScreens;

 private:
  std::string previousDir_;
};
