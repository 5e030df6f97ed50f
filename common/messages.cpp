#include "common/messages.h"

#include <cstring>

#include "common/dos_find.h"
#include "common/settings.h"
#include "common/version.h"
#include "host/host.h"

namespace {

constexpr int kTearLineSize = 256;
constexpr int kPieceLength = 199;
constexpr size_t kNameSize = 36;  // the longest name a record holds, and its terminator

// The first word of name, leading blanks skipped; empty when there is none.
void FirstWord(const char* name, char (&word)[kNameSize]) {
  while (*name == ' ') ++name;
  size_t n = 0;
  while (name[n] && name[n] != ' ' && n < sizeof word - 1) {
    word[n] = name[n];
    ++n;
  }
  word[n] = '\0';
}

// One piece of a line: up to kPieceLength characters, up to and with its line feed.
// Returns the characters read (NUL bytes, which would end the text early, are skipped but
// counted, so a line of NULs still ends); atEnd is set when the file has no more. A text
// written with CR LF line ends reads as a DOS text-mode read gives it: the CR before a line
// feed is dropped, so each line is stored with the one line end the reader expects.
int ReadPiece(std::FILE* file, char (&piece)[kPieceLength + 1], bool& atEnd) {
  int read = 0;
  int kept = 0;
  atEnd = false;
  while (read < kPieceLength) {
    int c = std::fgetc(file);
    if (c == EOF) {
      atEnd = true;
      break;
    }
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n')
        c = next;
      else if (next != EOF)
        std::ungetc(next, file);
    }
    ++read;
    if (c != '\0') piece[kept++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece[kept] = '\0';
  if (!atEnd) {
    // The end of the file right after this piece ends the text as well.
    const int next = std::fgetc(file);
    if (next == EOF)
      atEnd = true;
    else
      std::ungetc(next, file);
  }
  return read;
}

}  // namespace

void AppendTearLine() {
  char line[kTearLineSize];
  std::snprintf(line, sizeof line, "\n\r--- KALDERUS Version %s\n\r", kVersionText);
  HostMessageTextAppend(line);
}

int PostComposedMessage(const char* toName, const char* subject, int isPrivate) {
  // The configuration block's name field need not hold its terminator.
  char from[kNameSize + 1];
  std::snprintf(from, sizeof from, "%.*s", static_cast<int>(sizeof from - 1), HostSysopName());
  return HostPostMessage(from, toName, subject, gSettings.SysopMessageArea, isPrivate);
}

int PostTextFileMessage(std::FILE* file, const char* toName, const char* subject) {
  char word[kNameSize];
  FirstWord(toName, word);
  char greeting[kNameSize + 16];
  std::snprintf(greeting, sizeof greeting, "Hello %s!\r\n\r\n", word);
  HostMessageTextStart(greeting);

  char piece[kPieceLength + 1];
  bool atEnd = false;
  unsigned long taken = 0;
  int length = 0;
  while (!atEnd && taken < kMaxMessageTextFile && (length = ReadPiece(file, piece, atEnd)) > 0) {
    taken += static_cast<unsigned long>(length);
    HostMessageTextAppend(piece);
    HostMessageTextAppend("\r");
  }
  AppendTearLine();
  return PostComposedMessage(toName, subject, 1);
}

bool MessageTextSaved() {
  DosFileEntry entry;
  return DosFindFile(kMessageTextFile, 0, entry);
}
