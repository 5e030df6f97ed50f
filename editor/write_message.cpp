/*
 * Runs a single-pass dialogue that sends a message to the user loaded in the editor. The area
 * record is fetched first, so an undefined area ends the run before the screen is cleared or
 * anything is asked. Recipient, subject and private flag are settled next; then the host's editor
 * takes the text, and only a saved text gets the tear line and is posted.
 */
#include "editor/write_message.h"

#include <cstring>

#include "common/console.h"
#include "common/dates.h"
#include "common/messages.h"
#include "common/settings.h"
#include "host/host.h"

namespace {

constexpr int kSubjectLength = 65;
// Runs from the name's offset to the end of the record, so copying this many bytes stays inside
// areaRecord.
constexpr int kAreaNameSize = HOST_AREA_RECORD_SIZE - HOST_AREA_NAME_OFFSET;

// Host and record texts are shown as they are, never read as colour codes. Alone, a form
// feed would clear the screen; a blank with it makes it a glyph.
void putData(const char* text) {
  if (text[0] == '\x0C' && text[1] == '\0')
    HostPutString("\x0C ");
  else if (text[0] != '\0')
    HostPutString(text);
}

void undefinedArea(int area) {
  ClearRows(21, 24);
  // Octal \007 here because a hex escape swallows the hex digits after it: \x07A would be the
  // single character 0x7A.
  PrintCentred(22, "\007Area \x02%d\x07 seems to be \x11UNDEFINED\x07! Please correct this!", area);
  WaitForEnter(23);
}

}  // namespace

void writeMessage(UserEditor& editor) {
  const int area = gSettings.SysopMessageArea;
  unsigned char areaRecord[HOST_AREA_RECORD_SIZE] = {};
  if (!HostGetMessageArea(area, areaRecord)) {
    undefinedArea(area);
    return;
  }
  // Neither the host's area record nor the user record promises a terminator.
  char areaName[kAreaNameSize + 1];
  std::memcpy(areaName, areaRecord + HOST_AREA_NAME_OFFSET, kAreaNameSize);
  areaName[kAreaNameSize] = '\0';
  char toName[sizeof UserRecord::name + 1];
  const size_t nameLength = strnlen(editor.current.name, sizeof editor.current.name);
  std::memcpy(toName, editor.current.name, nameLength);
  toName[nameLength] = '\0';

  HostPutString("\x0C");
  HostGotoXY(1, 1);
  HostPrintf("\x07Write a message \x06[");
  putData(areaName);
  HostPrintf("]\n\x07%s\n", FillString('\xC4', 15));

  HostGotoXY(1, 4);
  HostPrintf("\x06Write to : \x03");
  putData(toName);

  HostGotoXY(1, 6);
  HostPrintf("\x06Subject  : ");
  char subject[kSubjectLength + 1] = {};
  HostInputField(subject, kSubjectLength, HOST_INPUT_TEXT);
  subject[kSubjectLength] = '\0';
  // An empty subject cancels without the closing wait.
  if (subject[0] == '\0') return;

  HostGotoXY(1, 8);
  HostPrintf("\x06private message? \x07[y/N] ");
  const int isPrivate = HostAskYesNo(0) ? 1 : 0;

  HostMessageEditor();
  if (MessageTextSaved()) {
    // Has to come before the post, so that the posted text includes it.
    AppendTearLine();
    HostGotoXY(1, 11);
    HostPrintf("\x07Saving message...");
    const int number = PostComposedMessage(toName, subject, isPrivate);
    if (number == -1)
      HostPrintf("\x11 ERROR!\n");
    else
      HostPrintf("\x03#%d\n", number);
  }

  HostGotoXY(1, 13);
  HostPrintf("\x07Press [\003ENTER\x07] to continue.");
  WaitForEnter(0);
}
