/*
 * Carries a message from typing to a JAM base. The text lives in text_ and, as a copy, in MsgTmp:
 * the editor fills both on /S, while messageTextStart and messageTextAppend build them piece by
 * piece. postMessage posts from text_, not from the file, and clears both once the post succeeds,
 * so a failed one can be tried again. textFileSize_ ties the two together: it holds the file's
 * length as last written here, or -1 when that is not known.
 */
#include "bbshost/node/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbshost/store/file_write.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/posix_file.h"
#include "host/host_api.h"

namespace bbshost {

namespace {
constexpr char kSave[] = "/S";
constexpr char kAbort[] = "/A";

std::string Trimmed(const char* text) {
  std::string s = text;
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The command must be the whole line, in either case: 'S' is 83 and 83 + 32 is 's', so /s saves
// but /save is text.
bool IsCommand(const std::string& line, const char* command) {
  return line.size() == 2 && line[0] == '/' && (line[1] == command[1] || line[1] == command[1] + ('a' - 'A'));
}

std::string OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

bool MessageAreas::define(int number, std::string name, std::string basePath) {
  if (number < 1 || number > kMaxArea) return false;
  areas_[number] = MessageArea{number, std::move(name), std::move(basePath)};
  return true;
}

const MessageArea* MessageAreas::find(int number) const {
  auto it = areas_.find(number);
  return it == areas_.end() ? nullptr : &it->second;
}

MessageService::MessageService(CallerConsole& console, LogSink log, const Clock& clock, std::string nodeDir,
                               const MessageAreas& areas)
    : console_(console), log_(std::move(log)), clock_(clock), nodeDir_(std::move(nodeDir)), areas_(areas) {
  // An empty directory stays empty, since a slash alone would name the root.
  if (!nodeDir_.empty() && nodeDir_.back() != '/') nodeDir_ += '/';
}

// Without a record this just tells whether the area exists. A record needs room for
// HOST_AREA_RECORD_SIZE bytes, and is zeroed even when the area is unknown, so nothing old stays
// in it.
int MessageService::getMessageArea(int area, void* areaRecord) const {
  const MessageArea* found = areas_.find(area);
  if (!areaRecord) return found ? 1 : 0;
  auto* record = static_cast<uint8_t*>(areaRecord);
  std::memset(record, 0, HOST_AREA_RECORD_SIZE);
  if (!found) return 0;
  record[0] = static_cast<uint8_t>(area & 0xFF);
  record[1] = static_cast<uint8_t>(area >> 8);
  std::snprintf(reinterpret_cast<char*>(record + HOST_AREA_NAME_OFFSET), HOST_AREA_RECORD_SIZE - HOST_AREA_NAME_OFFSET,
                "%s", found->name.c_str());
  return 1;
}

// --- composing ---

bool MessageService::writeAll(int fd, size_t from) {
  if (!WriteFull(fd, text_.data() + from, text_.size() - from)) return false;
  textBytesWritten_ += text_.size() - from;
  return true;
}

bool MessageService::writeTextFile() {
  std::string path = textFilePath();
  // Unknown until the write and the close have both succeeded, so after a failure the next append
  // writes the whole text again.
  textFileSize_ = -1;
  // A private message being written: owner-only, and never through a link.
  Fd fd(OpenForWriting(path, O_WRONLY | O_CREAT | O_TRUNC, kSecretFileMode));
  int failed = fd.ok() ? 0 : errno;
  errno = 0;
  bool ok = fd.ok() && writeAll(fd.get(), 0);
  if (!ok && failed == 0) failed = errno == 0 ? ENOSPC : errno;  // a write the disk took nothing of
  // close can be the first to report a failed write. It is called even after an error, but the
  // earlier error is the one kept; release stops Fd from closing the descriptor again.
  if (fd.ok() && close(fd.release()) != 0 && ok) {
    ok = false;
    failed = errno;
  }
  if (!ok) log_(0, "cannot write the message text to " + WriteErrorText(path, failed));
  if (ok) textFileSize_ = static_cast<long long>(text_.size());
  return ok;
}

// text_ from byte `from` on added to MsgTmp, which must hold the bytes before it as this service
// wrote them. false, with nothing reported, when the file is not so or the write fails; the
// caller then writes the whole text.
bool MessageService::appendTextFile(size_t from) {
  // With "abc" on disk and "de" added, from and textFileSize_ are both 3 and just two bytes are
  // written. The sign is tested first because -1 as unsigned would be a huge length.
  if (textFileSize_ < 0 || static_cast<unsigned long long>(textFileSize_) != from) return false;
  const long long before = textFileSize_;
  textFileSize_ = -1;
  // Not created: a file that is gone must come back whole, not as its last lines.
  Fd fd(OpenForWriting(textFilePath(), O_WRONLY | O_APPEND, kSecretFileMode));
  struct stat st {};
  // Checked on the open descriptor, so it is the file about to be written that has the expected
  // length; one changed meanwhile gets the full rewrite.
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != before) return false;
  bool ok = writeAll(fd.get(), from);
  if (close(fd.release()) != 0) ok = false;
  if (ok) textFileSize_ = static_cast<long long>(text_.size());
  return ok;
}

void MessageService::removeTextFile() {
  std::remove(textFilePath().c_str());
  textFileSize_ = -1;
}

void MessageService::messageTextStart(const char* text) {
  text_ = OrEmpty(text);
  writeTextFile();
}

void MessageService::messageTextAppend(const char* text) {
  // Taken before the text grows: the old length is where the new bytes begin.
  const size_t from = text_.size();
  text_ += OrEmpty(text);
  if (!appendTextFile(from)) writeTextFile();
}

void MessageService::messageEditor() {
  // A text left from an earlier editor must not pass for this one's.
  removeTextFile();
  text_.clear();

  print("\x0C");
  console_.setColour(3);
  print("Message editor: ");
  console_.setColour(7);
  print("/S on a line alone saves the text, /A aborts.\n");
  char limits[80];
  std::snprintf(limits, sizeof limits, "Up to %d lines of %d characters.\n", kMaxLines, kMaxLineLength);
  print(limits);
  console_.setColour(5);
  print("     ");
  console_.putString(std::string(kMaxLineLength, '\xC4').c_str());  // as wide as a line may be
  print("\n");

  // Lines gather here and reach text_ on /S, so an abort leaves neither text nor file behind.
  std::string text;
  int lines = 0;
  char buffer[kMaxLineLength + 1];
  for (;;) {
    char prompt[16];
    if (lines < kMaxLines)
      std::snprintf(prompt, sizeof prompt, "%3d: ", lines + 1);
    else
      std::snprintf(prompt, sizeof prompt, "   : ");
    console_.setColour(6);
    print(prompt);
    console_.setColour(7);
    // Esc must not give an empty answer here, which would be added as a blank line.
    console_.inputField(buffer, kMaxLineLength, HOST_INPUT_TEXT, false);
    print("\n");

    std::string command = Trimmed(buffer);
    if (IsCommand(command, kSave)) {
      if (lines == 0) {
        console_.setColour(0x11);
        print("Nothing to save: message aborted.\n");
        return;
      }
      text_ = text;
      if (writeTextFile()) {
        console_.setColour(7);
        print("Message saved.\n");
      } else {
        removeTextFile();  // a half-written text must not be posted
        text_.clear();
        console_.setColour(0x11);
        print("The message could not be saved.\n");
      }
      return;
    }
    if (IsCommand(command, kAbort)) {
      console_.setColour(0x11);
      print("Message aborted.\n");
      return;
    }
    // Tested after the commands, so /S and /A still work on a full message; another line typed
    // then is dropped.
    if (lines == kMaxLines) {
      console_.setColour(0x11);
      print("The message is full: /S saves it, /A aborts.\n");
      continue;
    }
    text += buffer;
    text += '\r';
    ++lines;
  }
}

// --- posting ---

int MessageService::postMessage(const char* from, const char* to, const char* subject, int area, int isPrivate) {
  const MessageArea* found = areas_.find(area);
  if (!found) {
    postError_ = "area " + std::to_string(area) + " is not defined";
    log_(0, "cannot post a message: " + postError_);
    return -1;
  }
  JamNewMessage message{OrEmpty(from), OrEmpty(to), OrEmpty(subject), text_, isPrivate != 0, clock_.now()};
  const JamWriter base(found->basePath);
  int number = base.post(message);
  if (number < 0) {
    postError_ = base.error().empty() ? found->basePath + ": not a JAM base this host can add to" : base.error();
    log_(0, "cannot post a message to area " + std::to_string(area) + " (" + postError_ + ")");
    return -1;
  }
  postError_.clear();
  log_(1, "message #" + std::to_string(number) + " posted in area " + std::to_string(area) + " to " + message.to);
  // The text is in the base now, and the next post must not send it again.
  removeTextFile();
  text_.clear();
  return number;
}

}  // namespace bbshost
