/*
 * Checks the command line functions from the outside: it parses argument lists with a small tool
 * and compares exit code, help and error text with literal strings. Tool builds the commands once
 * in its constructor, and its parse method collects what ParseCommandLine returns and writes. Two
 * further tests call HelpRows and Suggestion directly. The expected texts fix wording, column
 * widths and option order, so a change to the formatter shows up here.
 */
#include "bbshost/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbshost {
namespace {

// A small command line of the house style: a root with two commands, one with options of
// every sort the bbshost commands use.
struct Tool {
  CLI::App root{"tool: a thing to test the command line with", "tool"};
  CLI::App* serve = nullptr;
  CLI::App* show = nullptr;
  // The options write into these members by reference, so a Tool has to stay where it was built.
  // Both serve and show store their --dir in dir.
  std::string dir, format, bind;
  int port = 0;
  bool quiet = false, loud = false;
  std::vector<std::string> what;

  Tool() {
    // Must come before the commands are added, since they take the style from the root at that
    // moment. With true, the root's help opens with its description.
    UseHouseStyle(root, true);
    // Makes an empty command line an error, which the "no command" case expects to be answered
    // with the list of names.
    root.require_subcommand(1);
    // The part before the line break is the summary in the root's list; the rest appears only in
    // the help of serve itself.
    serve = root.add_subcommand("serve", "serve the files\nEvery file of DIR, one caller after the other.");
    AddDirOption(*serve, dir);
    AddNumberOption(*serve, "--port", port, 1, 65535, "PORT", "the port");
    serve->add_option("--bind", bind, "the address")->type_name("ADDR");
    CLI::Option* q = serve->add_flag("--quiet", quiet, "say nothing");
    // The two flags together make CLI11 throw an ExcludesError, the source of the "exclude each
    // other" case.
    serve->add_flag("--loud", loud, "say everything")->excludes(q);
    show = root.add_subcommand("show", "show one file");
    // No leading dash, so this is an argument. Being a vector it takes several values, and a
    // computed synopsis would show it as "[N|NAME ...]".
    show->add_option("N|NAME", what, "the file");
    AddDirOption(*show, dir);
    AddChoiceOption(*show, "--format", format, {"text", "json"}, "F", "text or json");
    // Replaces the computed synopsis; serve has none set, so its cases test the computed "--dir
    // DIR [options]".
    SetSynopsis(*show, "N|NAME --dir DIR [--format text|json]");
  }

  struct Said {
    int code;
    std::string out, err;
  };
  // ParseCommandLine appends to its strings, so each call starts with empty ones.
  Said parse(const std::vector<std::string>& args) {
    Said s;
    s.code = ParseCommandLine(root, args, s.out, s.err);
    return s;
  }
};

// Each mistake in one line of words, the usage of the command it concerns after it, exit 2.
TEST(CommandLineTest, EveryMistakeIsNamedInOneLineWithTheUsage) {
  struct Case {
    // reason and usage end with their line breaks, so an extra word at the end of either line
    // fails the case.
    const char* name;
    std::vector<std::string> args;
    const char* reason;
    const char* usage;
  } kCases[] = {
      {"no command", {}, "tool: name a command: serve, show\n", "Usage: tool serve|show ...\n"},
      {"a mistyped command",
       {"srve", "--dir", "x"},
       "tool: unknown command 'srve'; did you mean 'serve'?\n",
       "Usage: tool serve|show ...\n"},
      {"an unknown command",
       {"frobnicate"},
       "tool: unknown command 'frobnicate'; the commands: serve, show\n",
       "Usage: tool serve|show ...\n"},
      // Not "--dir is required": the option typed wrong is the mistake.
      {"a mistyped option",
       {"serve", "--dri", "x"},
       "tool: unknown option --dri; did you mean --dir?\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"an unknown option",
       {"serve", "--dir", "x", "--verbose"},
       "tool: unknown option --verbose\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"a missing option", {"serve"}, "tool: --dir DIR is required\n", "Usage: tool serve --dir DIR [options]\n"},
      {"a missing value", {"serve", "--dir"}, "tool: --dir needs a value\n", "Usage: tool serve --dir DIR [options]\n"},
      {"a value given twice",
       {"serve", "--dir", "x", "--dir", "y"},
       "tool: --dir given twice\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"a value to a flag",
       {"serve", "--dir", "x", "--quiet=yes"},
       "tool: --quiet takes no value\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"a number that is none",
       {"serve", "--dir", "x", "--port", "abc"},
       "tool: --port takes a number from 1 to 65535, not \"abc\"\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"a number out of range",
       {"serve", "--dir", "x", "--port", "0"},
       "tool: --port takes a number from 1 to 65535, not \"0\"\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"a choice that is none",
       {"show", "1", "--dir", "x", "--format", "xml"},
       "tool: --format takes text or json, not \"xml\"\n",
       "Usage: tool show N|NAME --dir DIR [--format text|json]\n"},
      {"options that exclude each other",
       {"serve", "--dir", "x", "--quiet", "--loud"},
       "tool: --quiet and --loud exclude each other\n",
       "Usage: tool serve --dir DIR [options]\n"},
      {"an argument too many",
       {"serve", "--dir", "x", "extra"},
       "tool: unexpected argument 'extra'\n",
       "Usage: tool serve --dir DIR [options]\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new Tool for each case keeps parsed options and stored values of one case out of the next.
    Tool tool;
    const Tool::Said s = tool.parse(c.args);
    EXPECT_EQ(s.code, kExitBadUsage);
    EXPECT_EQ(s.out, "");
    // rfind with position 0 finds the text only at the very start. ASSERT ends the test on a
    // mismatch, because the next line cuts err by the length of reason and needs it to be there.
    ASSERT_EQ(s.err.rfind(c.reason, 0), 0u) << s.err;
    EXPECT_EQ(s.err.substr(std::string(c.reason).size()).rfind(c.usage, 0), 0u) << s.err;
  }
}

TEST(CommandLineTest, AGoodCommandLineRunsItsCommand) {
  Tool tool;
  // Gives one value after '=' and one as an argument of its own; both forms must be taken.
  const Tool::Said s = tool.parse({"serve", "--dir=x", "--port", "2323", "--quiet"});
  // -1 is none of the exit codes: it tells the caller to go on and run the chosen command.
  EXPECT_EQ(s.code, -1) << s.err;
  EXPECT_EQ(&ChosenCommand(tool.root), tool.serve);
  EXPECT_EQ(tool.dir, "x");
  EXPECT_EQ(tool.port, 2323);
  EXPECT_TRUE(tool.quiet);
}

// The help names each value by a word, says what is required in words, and opens with the
// usage of the command by its path.
TEST(CommandLineTest, HelpReadsInWords) {
  Tool tool;
  const Tool::Said s = tool.parse({"serve", "--help"});
  EXPECT_EQ(s.code, kExitDone);
  EXPECT_EQ(s.err, "");
  // The widest name, "--port PORT", has 11 characters, so each description starts behind 11 + 5 =
  // 16. The required --dir is in the usage by name, the others stand behind "[options]".
  EXPECT_EQ(s.out,
            "Usage: tool serve --dir DIR [options]\n"
            "serve the files\n"
            "\n"
            "Every file of DIR, one caller after the other.\n"
            "\n"
            "Options:\n"
            "  -h, --help    this help\n"
            "  --dir DIR     the BBS directory (required)\n"
            "  --port PORT   the port\n"
            "  --bind ADDR   the address\n"
            "  --quiet       say nothing\n"
            "  --loud        say everything\n");
  Tool top;
  const Tool::Said all = top.parse({"--help"});
  EXPECT_EQ(all.code, kExitDone);
  // The order is reversed against serve: description first, then usage. Under "Commands" only the
  // first line of the description of serve may appear.
  EXPECT_EQ(all.out,
            "tool: a thing to test the command line with\n"
            "Usage: tool serve|show ...\n"
            "\n"
            "Options:\n"
            "  -h, --help   this help\n"
            "\n"
            "Commands:\n"
            "  serve   serve the files\n"
            "  show    show one file\n");
}

// A long description goes on in the column of the descriptions, never back under the names.
TEST(CommandLineTest, LongDescriptionsWrapInTheirColumn) {
  // "level" is the longest name, so the column is 5 + 5 = 10. The first line reaches 78 characters
  // with "nor"; a blank and "another" would make 86, past the limit of 79.
  const std::string rows =
      HelpRows("Fields", {{"name",
                           "text of at most 35 characters, no control characters; not empty, nor another user's name "
                           "or alias"},
                          {"level", "a number"}});
  EXPECT_EQ(rows,
            "\nFields:\n"
            "  name    text of at most 35 characters, no control characters; not empty, nor\n"
            "          another user's name or alias\n"
            "  level   a number\n");
}

TEST(CommandLineTest, ASuggestionIsAtMostTwoEditsAway) {
  // "LISTEN" is at distance 0 because case is ignored. The empty string is 3 away from "run" and
  // "who", the shortest names, so nothing is suggested.
  struct Case {
    const char* typed;
    const char* suggested;
  } kCases[] = {
      {"lisen", "listen"}, {"LISTEN", "listen"}, {"wh", "who"}, {"chekc", "check"}, {"frobnicate", ""}, {"", ""},
  };
  const std::vector<std::string> names = {"demo", "run", "listen", "who", "check"};
  for (const Case& c : kCases) EXPECT_EQ(Suggestion(c.typed, names), c.suggested) << c.typed;
}

}  // namespace
}  // namespace bbshost
