#include "bbshost/app/process_title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bbshost::NodeStatus;

NodeStatus StatusOf(const std::string& state, const std::string& name) {
  NodeStatus status;
  status.state = state;
  status.name = name;
  return status;
}

// Every byte of text printable: ASCII from the blank to '~', or a UTF-8 sequence (whose bytes
// are all 0x80 and above, and which no terminal reading UTF-8 takes for a control).
bool SafeText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return false;
      ++i;
      continue;
    }
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(ProcessTitle, ANodeShowsWhoIsOnIt) {
  struct Case {
    const char* name;
    int node;
    NodeStatus status;
    std::string title;
  } kCases[] = {
      {"no caller", 3, StatusOf("waiting", ""), "bbshost: node 3 waiting"},
      {"no status record yet", 1, StatusOf("", ""), "bbshost: node 1 waiting"},
      {"a caller at the log-in", 3, StatusOf("log-in", ""), "bbshost: node 3 log-in"},
      {"logged in", 3, StatusOf("on line", "Nina Newcomer"), "bbshost: node 3 Nina Newcomer"},
      {"on line without a name", 12, StatusOf("on line", ""), "bbshost: node 12 on line"},
      {"a name in the PC's letters", 255, StatusOf("on line", "J\x81rgen M\x81ller"),
       "bbshost: node 255 J\xC3\xBCrgen M\xC3\xBCller"},
      // An escape sequence, a bell, a C1 control for an 8-bit terminal, a delete: the PC's
      // glyphs, never the bytes themselves.
      {"control bytes in the name", 2, StatusOf("on line", "Eve\x1b[2J\x07\2331m\x7f"),
       "bbshost: node 2 Eve\xE2\x86\x90[2J\xE2\x80\xA2\xC2\2421m\xE2\x8C\x82"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string title = bbshost::NodeTitle(c.node, c.status);
    EXPECT_EQ(title, c.title);
    EXPECT_TRUE(SafeText(title)) << title;
  }
  EXPECT_EQ(bbshost::NodeProcessName(255), "bbshost node255");
  EXPECT_LE(bbshost::NodeProcessName(255).size(), 15u) << "the kernel keeps 15 bytes of the short name";
  EXPECT_EQ(bbshost::ListenerTitle(1, 4), "bbshost: listener nodes 1-4");
  EXPECT_EQ(bbshost::ListenerTitle(3, 3), "bbshost: listener node 3");
}

// A command line and an environment as the kernel lays them out: every text after the one
// before, in one block.
struct Layout {
  explicit Layout(const std::vector<std::string>& args, const std::vector<std::string>& vars) {
    for (const auto& a : args) block += a + '\0';
    for (const auto& v : vars) block += v + '\0';
    block += "after";  // what follows the block is not the title's
    size_t at = 0;
    for (const auto& a : args) {
      argv.push_back(block.data() + at);
      at += a.size() + 1;
    }
    argv.push_back(nullptr);
    for (const auto& v : vars) {
      env.push_back(block.data() + at);
      at += v.size() + 1;
    }
    env.push_back(nullptr);
  }
  // The copies the title's claim made of the environment (a process keeps them for good).
  ~Layout() {
    for (char* e : env)
      if (e && (e < block.data() || e >= block.data() + block.size())) std::free(e);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  std::string block;
  std::vector<char*> argv, env;
};

TEST(ProcessTitle, TheTitleTakesTheCommandLineAndTheEnvironmentBehindIt) {
  Layout l({"bbshost", "run", "--dir", "d"}, {"HOME=/h", "TERM=xterm"});
  const size_t size = l.block.size() - 5;
  const char* home = l.env[0];
  const bbshost::TitleMemory memory = bbshost::ClaimTitleMemory(4, l.argv.data(), l.env.data());
  EXPECT_EQ(memory.begin, l.block.data());
  ASSERT_EQ(memory.size, size);
  // The environment is copied out of the block, so writing the title leaves it readable.
  EXPECT_NE(l.env[0], home);
  bbshost::WriteTitle(memory, "bbshost: node 1 Sam Sysop");
  EXPECT_STREQ(l.env[0], "HOME=/h");
  EXPECT_STREQ(l.env[1], "TERM=xterm");
  EXPECT_EQ(l.block.substr(0, size), std::string("bbshost: node 1 Sam Sysop") + std::string(size - 25, '\0'));
  EXPECT_EQ(l.block.substr(size), "after");

  struct Case {
    const char* name;
    std::string title, written;
  } kCases[] = {
      {"shorter", "bbshost: node 1 waiting", "bbshost: node 1 waiting"},
      {"longer: cut, a zero at the end", std::string(40, 'x'), std::string(size - 1, 'x')},
      // Cut before a character that does not fit whole, never inside it.
      {"cut before a UTF-8 letter", std::string(size - 2, 'x') + "\xC3\xBC", std::string(size - 2, 'x')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bbshost::WriteTitle(memory, c.title);
    EXPECT_EQ(l.block.substr(0, size), c.written + std::string(size - c.written.size(), '\0'));
    EXPECT_EQ(l.block.substr(size), "after");
  }
}

TEST(ProcessTitle, OnlyTextsWithoutAGapAreTaken) {
  // An environment elsewhere (set up by a program before exec, say) is not the title's.
  Layout l({"bbshost", "listen"}, {});
  std::string elsewhere = "HOME=/h";
  std::vector<char*> env = {elsewhere.data(), nullptr};
  const bbshost::TitleMemory memory = bbshost::ClaimTitleMemory(2, l.argv.data(), env.data());
  EXPECT_EQ(memory.size, 15u);
  EXPECT_EQ(env[0], elsewhere.data()) << "left where it is";
  EXPECT_EQ(bbshost::ClaimTitleMemory(0, nullptr, env.data()).size, 0u);
}

TEST(ProcessTitle, PasswordValuesLeaveTheCommandLine) {
  Layout l({"bbshost", "users", "set", "2", "password=Sesame99", "level=20", "password=", "--dir", "d"}, {});
  bbshost::HidePasswordArguments(9, l.argv.data());
  EXPECT_EQ(l.block.find("Sesame99"), std::string::npos);
  EXPECT_STREQ(l.argv[4], "password=");
  EXPECT_STREQ(l.argv[5], "level=20");
  EXPECT_STREQ(l.argv[7], "--dir");
  EXPECT_EQ(std::string(l.argv[4] + 9, 9), std::string(9, '\0')) << "the value's bytes and its end";
}

}  // namespace
