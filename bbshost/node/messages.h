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
  // A module's text: Start replaces it, Append adds to its end. MsgTmp always ends where the
  // text does, so a node that dies between two appends leaves what had come. An append writes
  // only what it adds, unless MsgTmp is not as the last write left it (gone, cut, written
  // to or refused): then the whole text is written again.
  void messageTextStart(const char* text);
  void messageTextAppend(const char* text);

  // Posts the text composed last. On success MsgTmp is removed and the text is done with; on
  // failure both stay, so the text is not lost. -1 for an undefined area or a base that
  // cannot be written.
  int postMessage(const char* from, const char* to, const char* subject, int area, int isPrivate);
  // Why the last post failed, as the log has it; empty after one that did not.
  const std::string& postError() const { return postError_; }

  const std::string& text() const { return text_; }
  std::string textFilePath() const { return nodeDir_ + kTextFileName; }
  // The bytes written to MsgTmp so far, all texts together: what an append costs.
  unsigned long long textBytesWritten() const { return textBytesWritten_; }

 private:
  bool writeTextFile();
  bool appendTextFile(size_t from);
  bool writeAll(int fd, size_t from);
  void removeTextFile();
  void print(const char* text) { console_.printText(text); }

  CallerConsole& console_;
  LogSink log_;
  const Clock& clock_;
  std::string nodeDir_;  // ends in '/'
  const MessageAreas& areas_;
  std::string text_;
  // MsgTmp's size as this service last wrote it whole, -1 when unknown (removed, or a write
  // failed): an append adds to a file of that size only.
  long long textFileSize_ = -1;
  unsigned long long textBytesWritten_ = 0;
  std::string postError_;
};

}  // namespace bbshost
