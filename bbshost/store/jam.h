// A message area's JAM message base: <base>.JHR headers, .JDT texts, .JDX index, .JLR last-read
// pointers. The writer appends local messages; the reader lists and reads them back and never
// trusts an offset or a length it finds in the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/store/posix_file.h"

namespace bbshost {

#pragma pack(push, 1)

// The first 1024 bytes of the .JHR.
struct JamBaseHeader {
  char signature[4];     // 0x000 "JAM\0"
  uint32_t dateCreated;  // 0x004 local time, seconds since 1970
  uint32_t modCounter;   // 0x008 bumped by every change, so readers can tell the base changed
  uint32_t activeMsgs;   // 0x00C messages not deleted
  uint32_t passwordCrc;  // 0x010 0xFFFFFFFF: no password
  uint32_t baseMsgNum;   // 0x014 number of the message at .JDX entry 0
  uint8_t reserved[1000];
};

// One message header in the .JHR; its subfields follow it directly.
struct JamMessageHeader {
  char signature[4];       // 0x00 "JAM\0"
  uint16_t revision;       // 0x04 1
  uint16_t reservedWord;   // 0x06
  uint32_t subfieldLen;    // 0x08 bytes of subfields after this header
  uint32_t timesRead;      // 0x0C
  uint32_t msgIdCrc;       // 0x10 0xFFFFFFFF: no MSGID
  uint32_t replyCrc;       // 0x14 0xFFFFFFFF: no REPLY
  uint32_t replyTo;        // 0x18
  uint32_t reply1st;       // 0x1C
  uint32_t replyNext;      // 0x20
  uint32_t dateWritten;    // 0x24 local time, seconds since 1970
  uint32_t dateReceived;   // 0x28
  uint32_t dateProcessed;  // 0x2C
  uint32_t messageNumber;  // 0x30
  uint32_t attribute;      // 0x34 kJamMsg* bits
  uint32_t attribute2;     // 0x38
  uint32_t txtOffset;      // 0x3C where the text starts in the .JDT
  uint32_t txtLen;         // 0x40
  uint32_t passwordCrc;    // 0x44 0xFFFFFFFF: no password
  uint32_t cost;           // 0x48
};

// What precedes each subfield's data.
struct JamSubfieldHeader {
  uint16_t loId;    // 0x0 kJamSub*
  uint16_t hiId;    // 0x2 0
  uint32_t datLen;  // 0x4 bytes of data that follow
};

// One .JDX entry; entry n - base number belongs to message n.
struct JamIndexEntry {
  uint32_t receiverCrc;   // 0x0 JamCrc of the receiver's name
  uint32_t headerOffset;  // 0x4 where the message header starts in the .JHR
};

#pragma pack(pop)

static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, signature) == 0x00);
static_assert(offsetof(JamBaseHeader, dateCreated) == 0x04);
static_assert(offsetof(JamBaseHeader, modCounter) == 0x08);
static_assert(offsetof(JamBaseHeader, activeMsgs) == 0x0C);
static_assert(offsetof(JamBaseHeader, passwordCrc) == 0x10);
static_assert(offsetof(JamBaseHeader, baseMsgNum) == 0x14);
static_assert(offsetof(JamBaseHeader, reserved) == 0x18);

static_assert(sizeof(JamMessageHeader) == 76);
static_assert(offsetof(JamMessageHeader, signature) == 0x00);
static_assert(offsetof(JamMessageHeader, revision) == 0x04);
static_assert(offsetof(JamMessageHeader, reservedWord) == 0x06);
static_assert(offsetof(JamMessageHeader, subfieldLen) == 0x08);
static_assert(offsetof(JamMessageHeader, timesRead) == 0x0C);
static_assert(offsetof(JamMessageHeader, msgIdCrc) == 0x10);
static_assert(offsetof(JamMessageHeader, replyCrc) == 0x14);
static_assert(offsetof(JamMessageHeader, replyTo) == 0x18);
static_assert(offsetof(JamMessageHeader, reply1st) == 0x1C);
static_assert(offsetof(JamMessageHeader, replyNext) == 0x20);
static_assert(offsetof(JamMessageHeader, dateWritten) == 0x24);
static_assert(offsetof(JamMessageHeader, dateReceived) == 0x28);
static_assert(offsetof(JamMessageHeader, dateProcessed) == 0x2C);
static_assert(offsetof(JamMessageHeader, messageNumber) == 0x30);
static_assert(offsetof(JamMessageHeader, attribute) == 0x34);
static_assert(offsetof(JamMessageHeader, attribute2) == 0x38);
static_assert(offsetof(JamMessageHeader, txtOffset) == 0x3C);
static_assert(offsetof(JamMessageHeader, txtLen) == 0x40);
static_assert(offsetof(JamMessageHeader, passwordCrc) == 0x44);
static_assert(offsetof(JamMessageHeader, cost) == 0x48);

static_assert(sizeof(JamSubfieldHeader) == 8);
static_assert(offsetof(JamSubfieldHeader, loId) == 0x0);
static_assert(offsetof(JamSubfieldHeader, hiId) == 0x2);
static_assert(offsetof(JamSubfieldHeader, datLen) == 0x4);

static_assert(sizeof(JamIndexEntry) == 8);
static_assert(offsetof(JamIndexEntry, receiverCrc) == 0x0);
static_assert(offsetof(JamIndexEntry, headerOffset) == 0x4);

inline constexpr uint32_t kJamMsgLocal = 0x00000001;
inline constexpr uint32_t kJamMsgPrivate = 0x00000004;
inline constexpr uint32_t kJamMsgTypeLocal = 0x00800000;
inline constexpr uint32_t kJamMsgDeleted = 0x80000000;

inline constexpr uint16_t kJamSubSenderName = 2;
inline constexpr uint16_t kJamSubReceiverName = 3;
inline constexpr uint16_t kJamSubSubject = 6;

inline constexpr uint32_t kJamNoCrc = 0xFFFFFFFF;

// JAM's CRC-32: reflected 0xEDB88320 from 0xFFFFFFFF over the lower-cased bytes, without the
// final inversion that zip's CRC-32 has.
uint32_t JamCrc(std::string_view text);

// JAM keeps dates as local wall-clock time counted like Unix time.
uint32_t JamLocalTime(std::time_t t);

struct JamNewMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string text;  // lines end in CR
  bool isPrivate = false;
  std::time_t written = 0;
};

class JamWriter {
 public:
  explicit JamWriter(std::string basePath) : basePath_(std::move(basePath)) {}

  // Appends a local message, creating the base when it does not exist yet. Returns the
  // message number, -1 when the files cannot be created or written or the base is damaged.
  int post(const JamNewMessage& message) const;
  // Why a file of the base could not be opened for the last post; empty when none failed so.
  const std::string& error() const { return error_; }

 private:
  Fd openPart(const char* extension, int flags) const;

  std::string basePath_;
  mutable std::string error_;
};

struct JamMessage {
  uint32_t number = 0;  // as the header gives it
  uint32_t attribute = 0;
  uint32_t dateWritten = 0;
  std::string from;
  std::string to;
  std::string subject;
  std::string text;
};

class JamReader {
 public:
  // Caps on what one message may claim, so a damaged length cannot make us allocate gigabytes.
  static constexpr uint32_t kMaxSubfields = 64 * 1024;
  static constexpr uint32_t kMaxText = 1024 * 1024;
  static constexpr uint32_t kMaxIndexEntries = 1024 * 1024;

  explicit JamReader(std::string basePath) : basePath_(std::move(basePath)) {}
  ~JamReader();
  JamReader(const JamReader&) = delete;
  JamReader& operator=(const JamReader&) = delete;

  // false when the base does not exist or its header is not a JAM header.
  bool open();
  const JamBaseHeader& header() const { return header_; }
  // Index entries, deleted ones included; message numbers run from the base number.
  uint32_t count() const { return static_cast<uint32_t>(index_.size()); }

  // Numbers of the messages to name (without regard to case) that read() can give, in order.
  std::vector<uint32_t> messagesTo(std::string_view name) const;
  // false for a number not in the index, a deleted entry or a damaged header or text.
  bool read(uint32_t number, JamMessage& message) const;

 private:
  bool readHeaderAt(uint32_t offset, JamMessageHeader& header, std::string& subfields) const;
  bool textInBounds(const JamMessageHeader& header) const;

  std::string basePath_;
  int jhr_ = -1;
  int jdt_ = -1;
  uint64_t jhrSize_ = 0;
  uint64_t jdtSize_ = 0;
  JamBaseHeader header_{};
  std::vector<JamIndexEntry> index_;
};

}  // namespace bbshost
