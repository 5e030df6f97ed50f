// The parser alone: what events a screen's bytes become, written down as text, with no screen.
#include "bbshost/term/screen_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bbshost {
namespace {

// Writes each event in a short text form, separated by spaces, so that one string comparison
// checks the kinds, values and order of a whole run.
class Recorder : public ScreenEvents {
 public:
  std::string log;
  int stopAfter = -1;  // events; -1: never

  void print(uint8_t glyph) override { add("p%02X", glyph); }
  void control(uint8_t byte) override { add("c%02X", byte); }
  void csi(uint8_t final, const int* params, int count) override {
    std::string text = "[";
    for (int k = 0; k < count; ++k) text += (k ? ";" : "") + std::to_string(params[k]);
    add("%s%c", text.c_str(), final);
  }
  void avatar(uint8_t command, const uint8_t* args, size_t count) override {
    std::string text;
    for (size_t k = 0; k < count; ++k) text += "," + std::to_string(args[k]);
    add("v%02X%s", command, text.c_str());
  }
  // events_ grows in add(), so with stopAfter at 3 the third event is still logged and the next
  // question ends the parse.
  bool stopped() const override { return stopAfter >= 0 && events_ >= stopAfter; }

 private:
  template <typename... Args>
  void add(const char* format, Args... args) {
    // Room for the longest ANSI sequence: 16 parameters of at most 9999 make 64 digits, and 15
    // semicolons, the bracket and the final byte bring it to 81 characters. snprintf cuts what
    // does not fit, such as a long pattern repeat's arguments.
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    log += log.empty() ? "" : " ";
    log += text;
    ++events_;
  }
  int events_ = 0;
};

TEST(ScreenParserTest, BytesBecomeEvents) {
  struct Case {
    const char* name;
    ScreenSyntax syntax;
    // Octal escapes stand where a hex digit follows: \x1aB would swallow the B, while \032B ends
    // after three digits.
    std::string bytes;
    const char* events;
  } cases[] = {
      {"text and controls", ScreenSyntax::Ansi, "A\r\n\b\t\a\x0C", "p41 c0D c0A c08 c09 c07 c0C"},
      {"parameters, empty ones 0", ScreenSyntax::Ansi, "\x1b[1;;31m\x1b[H\x1b[;5H", "[1;0;31m [H [0;5H"},
      {"private sequence dropped", ScreenSyntax::Ansi, "\x1b[?25hX", "p58"},
      {"broken sequence: its last byte read again", ScreenSyntax::Ansi, "\x1b[3\rX", "c0D p58"},
      {"two-byte escape swallowed", ScreenSyntax::Ansi, "\0337X", "p58"},
      {"AVATAR bytes are glyphs in ANSI", ScreenSyntax::Ansi, "\x16\x19", "p16 p19"},
      {"end of text", ScreenSyntax::Ansi, "A\032B", "p41"},
      {"commands and their arguments", ScreenSyntax::Avatar, "\x16\x01\x1f\x16\x08\x05\x0a\x16\x07",
       "v01,31 v08,5,10 v07"},
      {"repeat: FF and ESC are glyphs in it", ScreenSyntax::Avatar, std::string("\x19\x0c\x02\x19\x1b\x01", 6),
       "p0C p0C p1B"},
      {"pattern repeat: the command, then its text", ScreenSyntax::Avatar, "\x16\x19\002a\n\x02",
       "v19,2,97,10,2 p61 c0A p61 c0A"},
      {"truncated command ends the screen", ScreenSyntax::Avatar, "A\x16\x0d\x1f#", "p41"},
      {"truncated repeat ends the screen", ScreenSyntax::Avatar, "A\x19Z", "p41"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    ParseScreen(c.bytes, c.syntax, recorder);
    // The name tells which case failed, as EXPECT_EQ lets the loop go on.
    EXPECT_EQ(recorder.log, c.events) << c.name;
  }
}

TEST(ScreenParserTest, AStopEndsEvenInsideARepeat) {
  Recorder recorder;
  recorder.stopAfter = 3;
  // The repeat asks for 80 glyphs (octal 120). stopped() is true after three, which ends the
  // repeat and also keeps A and B from being read.
  ParseScreen("\x19Z\120AB", ScreenSyntax::Avatar, recorder);
  EXPECT_EQ(recorder.log, "p5A p5A p5A");
}

}  // namespace
}  // namespace bbshost
