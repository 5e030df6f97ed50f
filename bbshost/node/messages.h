// The node's message services: the configured message areas, the text being composed (kept in
// the node directory's "MsgTmp", whose existence tells a module that the caller saved a text),
// the caller's line editor, and posting into an area's JAM base.
#pragma once

#include <map>
#include <string>

#include "bbshost/node/caller_console.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/log_file.h"

namespace bbshost {

struct MessageArea {
  int number = 0;
  std::string name;
  std::string basePath;  // the JAM base without its extension
};

class MessageAreas {
 public:
  static constexpr int kMaxArea = 200;

  // false for a number outside 1..kMaxArea; a number defined again is replaced.
  bool define(int number, std::string name, std::string basePath);
  const MessageArea* find(int number) const;
  bool empty() const { return areas_.empty(); }
  const std::map<int, MessageArea>& all() const { return areas_; }

 private:
  std::map<int, MessageArea> areas_;
};

class MessageService {
 public:
  static constexpr int kMaxLineLength = 72;
  static constexpr int kMaxLines = 200;
  static constexpr const char* kTextFileName = "MsgTmp";

  // The editor talks to the caller on console; dates of posted messages come from clock.
  MessageService(CallerConsole& console, LogSink log, const Clock& clock, std::string nodeDir,
                 const MessageAreas& areas);

  // Fills the 300-byte area record (zeroed; bytes 0-1 the area number, little-endian; the
  // name as a terminated text from byte 2). Nonzero when the area is defined.
  int getMessageArea(int area, void* areaRecord) const;

  // The caller types the text line by line. "/S" alone on a line saves it to MsgTmp, "/A"
  // aborts and leaves no MsgTmp; saving an empty text counts as aborting.
  void messageEditor();
  void messageTextStart(const char* text);
  void messageTextAppend(const char* text);

  // Posts the text composed last. On success MsgTmp is removed and the text is done with; on
  // failure both stay, so the text is not lost. -1 for an undefined area or a base that
  // cannot be written.
  int postMessage(const char* from, const char* to, const char* subject, int area, int isPrivate);

  const std::string& text() const { return text_; }
  std::string textFilePath() const { return nodeDir_ + kTextFileName; }

 private:
  bool writeTextFile();
  void removeTextFile();
  void print(const char* text) { console_.printText(text); }

  CallerConsole& console_;
  LogSink log_;
  const Clock& clock_;
  std::string nodeDir_;  // ends in '/'
  const MessageAreas& areas_;
  std::string text_;
};

}  // namespace bbshost
