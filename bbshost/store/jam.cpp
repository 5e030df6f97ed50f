#include "bbshost/store/jam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "bbshost/store/crc32.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/record_file.h"

namespace bbshost {

// The records are written as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// The NUL is part of the signature, so it is copied and compared with memcpy and memcmp over all
// four bytes.
constexpr char kSignature[4] = {'J', 'A', 'M', '\0'};

// Every JAM writer serialises on byte 0 of the .JHR; an open file description lock so that
// two writers in one process exclude each other as well.
class HeaderLock {
 public:
  // The descriptor is borrowed, not owned. Taking the lock can fail, so a caller has to check
  // locked() before touching the base.
  explicit HeaderLock(int fd) : fd_(fd), locked_(LockRange(fd, F_WRLCK, 0, 1)) {}
  ~HeaderLock() {
    if (locked_) LockRange(fd_, F_UNLCK, 0, 1);
  }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// false for what is no regular file: a FIFO or a device of a base's name holds no messages,
// and a read of it could wait for ever or never end.
bool FileSize(int fd, uint64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// A part of a base at a 64-bit offset, all of the bytes or none of the result.
bool WriteAll(int fd, const void* data, size_t length, uint64_t offset) {
  return PwriteFull(fd, data, length, static_cast<off_t>(offset));
}

bool ReadAll(int fd, void* data, size_t length, uint64_t offset) {
  return PreadFull(fd, data, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Adds the 8-byte header and then the bare data, without terminator or padding: "Ann" takes 11
// bytes.
void AppendSubfield(std::string& out, uint16_t id, std::string_view data) {
  JamSubfieldHeader sub{};
  sub.loId = id;
  sub.hiId = 0;
  sub.datLen = static_cast<uint32_t>(data.size());
  out.append(reinterpret_cast<const char*>(&sub), sizeof sub);
  out.append(data);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct HeaderFields {
  std::string from;
  std::string to;
  std::string subject;
};

// false when a subfield claims more bytes than the header holds.
bool ParseSubfields(std::string_view bytes, HeaderFields& fields) {
  size_t pos = 0;
  // pos never exceeds bytes.size(), so the subtraction cannot wrap. Fewer than 8 bytes left at the
  // end are ignored, not treated as damage.
  while (bytes.size() - pos >= sizeof(JamSubfieldHeader)) {
    JamSubfieldHeader sub;
    // Copied out because a subfield can start at any byte, aligned or not.
    std::memcpy(&sub, bytes.data() + pos, sizeof sub);
    pos += sizeof sub;
    // Compared with what is left instead of adding to pos: in a 20-byte block the first subfield
    // may claim 12 bytes, while 13 is refused.
    if (sub.datLen > bytes.size() - pos) return false;
    std::string_view data = bytes.substr(pos, sub.datLen);
    pos += sub.datLen;
    // Skipped only after pos has moved past the data, so the next subfield is still found. When an
    // id occurs twice, the later one wins.
    if (sub.hiId != 0) continue;
    if (sub.loId == kJamSubSenderName)
      fields.from = data;
    else if (sub.loId == kJamSubReceiverName)
      fields.to = data;
    else if (sub.loId == kJamSubSubject)
      fields.subject = data;
  }
  return true;
}

}  // namespace

uint32_t JamCrc(std::string_view text) {
  uint32_t crc = kCrc32Start;
  unsigned char lower[256];
  while (!text.empty()) {
    const size_t n = std::min(text.size(), sizeof lower);
    for (size_t i = 0; i < n; ++i)
      lower[i] = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[i])));
    crc = Crc32Register(crc, lower, n);
    text.remove_prefix(n);
  }
  return crc;
}

// Splits t into local calendar fields and converts those back as if they were UTC, which shifts t
// by the zone's offset. Five hours behind UTC, 1798000000 becomes 1797982000. If the split fails,
// t is stored unshifted.
uint32_t JamLocalTime(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return static_cast<uint32_t>(t);
  return static_cast<uint32_t>(timegm(&local));
}

// --- writer ---

// A base holds private mail: owner-only when made, never written through a link.
Fd JamWriter::openPart(const char* extension, int flags) const {
  const std::string path = basePath_ + extension;
  Fd fd(OpenForWriting(path, flags | O_CREAT, kSecretFileMode));
  if (!fd.ok() && error_.empty()) error_ = WriteErrorText(path, errno);
  return fd;
}

int JamWriter::post(const JamNewMessage& message) const {
  error_.clear();
  // Every way out says why, with the part of the base it is about.
  const auto fail = [&](const char* extension, const std::string& why) {
    if (error_.empty()) error_ = basePath_ + extension + ": " + why;
    return -1;
  };
  const auto failed = [&](const char* extension) {
    return fail(extension, std::strerror(errno == 0 ? ENOSPC : errno));
  };
  const auto sized = [&](int fd, uint64_t& size, const char* extension) {
    if (FileSize(fd, size)) return true;
    fail(extension, "not a regular file");
    return false;
  };
  Fd jhr = openPart(".JHR", O_RDWR);
  if (!jhr.ok()) return -1;
  HeaderLock lock(jhr.get());
  if (!lock.locked()) return fail(".JHR", std::string("cannot lock the base: ") + std::strerror(errno));

  uint64_t jhrSize = 0;
  if (!sized(jhr.get(), jhrSize, ".JHR")) return -1;
  JamBaseHeader base{};
  if (jhrSize == 0) {
    // A new base; made under the lock so that two first posts cannot both create it.
    std::memcpy(base.signature, kSignature, sizeof kSignature);
    base.dateCreated = JamLocalTime(message.written);
    base.passwordCrc = kJamNoCrc;
    base.baseMsgNum = 1;
    errno = 0;
    if (!WriteAll(jhr.get(), &base, sizeof base, 0)) return failed(".JHR");
    jhrSize = sizeof base;
  } else {
    // Anything else than a JAM header is left alone: it may be somebody's data.
    errno = 0;
    if (jhrSize < sizeof base || !ReadAll(jhr.get(), &base, sizeof base, 0) ||
        std::memcmp(base.signature, kSignature, sizeof kSignature) != 0)
      return fail(".JHR", "no JAM base header; the file is left as it is");
  }

  Fd jdt = openPart(".JDT", O_RDWR);
  Fd jdx = openPart(".JDX", O_RDWR);
  Fd jlr = openPart(".JLR", O_WRONLY);
  if (!jdt.ok() || !jdx.ok() || !jlr.ok()) return -1;

  uint64_t jdtSize = 0, jdxSize = 0;
  if (!sized(jdt.get(), jdtSize, ".JDT") || !sized(jdx.get(), jdxSize, ".JDX")) return -1;
  // A torn last entry is overwritten, so the index stays in step with the numbers.
  uint64_t index = jdxSize / sizeof(JamIndexEntry);
  uint64_t number = static_cast<uint64_t>(base.baseMsgNum) + index;
  if (number < 1 || number > INT_MAX) return fail(".JDX", "no message number left to give");

  std::string subfields;
  AppendSubfield(subfields, kJamSubSenderName, message.from);
  AppendSubfield(subfields, kJamSubReceiverName, message.to);
  AppendSubfield(subfields, kJamSubSubject, message.subject);

  // Every offset the files keep is 32 bits wide.
  if (jdtSize + message.text.size() > UINT32_MAX) return fail(".JDT", "full: JAM's offsets reach 4 GiB");
  if (jhrSize + sizeof(JamMessageHeader) + subfields.size() > UINT32_MAX)
    return fail(".JHR", "full: JAM's offsets reach 4 GiB");

  JamMessageHeader header{};
  std::memcpy(header.signature, kSignature, sizeof kSignature);
  header.revision = 1;
  header.subfieldLen = static_cast<uint32_t>(subfields.size());
  header.msgIdCrc = kJamNoCrc;
  header.replyCrc = kJamNoCrc;
  header.dateWritten = JamLocalTime(message.written);
  header.messageNumber = static_cast<uint32_t>(number);
  header.attribute = kJamMsgLocal | kJamMsgTypeLocal | (message.isPrivate ? kJamMsgPrivate : 0);
  header.txtOffset = static_cast<uint32_t>(jdtSize);
  header.txtLen = static_cast<uint32_t>(message.text.size());
  header.passwordCrc = kJamNoCrc;

  std::string record(reinterpret_cast<const char*>(&header), sizeof header);
  record += subfields;

  // Text, header, index, counters: a writer that dies half way leaves at worst bytes that no
  // index entry points to.
  // errno 0 before each: a write the disk takes no byte of says nothing (ENOSPC then).
  errno = 0;
  if (!WriteAll(jdt.get(), message.text.data(), message.text.size(), jdtSize)) return failed(".JDT");
  errno = 0;
  if (!WriteAll(jhr.get(), record.data(), record.size(), jhrSize)) return failed(".JHR");
  JamIndexEntry entry{JamCrc(message.to), static_cast<uint32_t>(jhrSize)};
  errno = 0;
  if (!WriteAll(jdx.get(), &entry, sizeof entry, index * sizeof entry)) return failed(".JDX");
  ++base.modCounter;
  ++base.activeMsgs;
  errno = 0;
  if (!WriteAll(jhr.get(), &base, sizeof base, 0)) return failed(".JHR");
  return static_cast<int>(number);
}

// --- reader ---

JamReader::~JamReader() {
  if (jhr_ >= 0) close(jhr_);
  if (jdt_ >= 0) close(jdt_);
}

bool JamReader::open() {
  if (jhr_ >= 0) close(jhr_);
  if (jdt_ >= 0) close(jdt_);
  jhr_ = jdt_ = -1;
  jhrSize_ = jdtSize_ = 0;
  index_.clear();

  // Opened without waiting: a FIFO of a base's name would block the open; FileSize refuses it.
  jhr_ = ::open((basePath_ + ".JHR").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (jhr_ < 0 || !FileSize(jhr_, jhrSize_)) return false;
  if (jhrSize_ < sizeof header_ || !ReadAll(jhr_, &header_, sizeof header_, 0)) return false;
  if (std::memcmp(header_.signature, kSignature, sizeof kSignature) != 0) return false;

  // Without texts the headers can still be listed; every read of a text then fails.
  jdt_ = ::open((basePath_ + ".JDT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (jdt_ >= 0 && !FileSize(jdt_, jdtSize_)) jdtSize_ = 0;

  // A regular file only, as the others, read as a file of records (in pieces on a page).
  if (RecordFile<JamIndexEntry>(basePath_ + ".JDX").readAll(static_cast<int>(kMaxIndexEntries), index_) != 0)
    index_.clear();
  return true;
}

bool JamReader::readHeaderAt(uint32_t offset, JamMessageHeader& header, std::string& subfields) const {
  if (jhr_ < 0 || offset < sizeof(JamBaseHeader)) return false;
  // Added in 64 bits: in 32 bits, offset 0xFFFFFFFF plus 76 would wrap to 75 and pass.
  if (uint64_t{offset} + sizeof header > jhrSize_) return false;
  if (!ReadAll(jhr_, &header, sizeof header, offset)) return false;
  if (std::memcmp(header.signature, kSignature, sizeof kSignature) != 0) return false;
  // Has to come before the assign below, which allocates as many bytes as the header claims.
  if (header.subfieldLen > kMaxSubfields) return false;
  uint64_t start = uint64_t{offset} + sizeof header;
  if (start + header.subfieldLen > jhrSize_) return false;
  subfields.assign(header.subfieldLen, '\0');
  return header.subfieldLen == 0 || ReadAll(jhr_, subfields.data(), subfields.size(), start);
}

// A text may end exactly at the end of the .JDT. Without a .JDT the size is 0, so only an empty
// text at offset 0 passes.
bool JamReader::textInBounds(const JamMessageHeader& header) const {
  return header.txtLen <= kMaxText && uint64_t{header.txtOffset} + header.txtLen <= jdtSize_;
}

std::vector<uint32_t> JamReader::messagesTo(std::string_view name) const {
  std::vector<uint32_t> numbers;
  uint32_t crc = JamCrc(name);
  for (size_t i = 0; i < index_.size(); ++i) {
    // The cheap test comes first, so headers are read from disk only for likely matches.
    if (index_[i].receiverCrc != crc) continue;
    JamMessageHeader header;
    std::string subfields;
    HeaderFields fields;
    if (!readHeaderAt(index_[i].headerOffset, header, subfields)) continue;
    if (header.attribute & kJamMsgDeleted) continue;
    // Only what read() would give: a listed message that cannot be opened helps nobody.
    if (!textInBounds(header) || !ParseSubfields(subfields, fields)) continue;
    // The index holds only a CRC: two names may share one.
    if (!EqualNoCase(fields.to, name)) continue;
    // The number comes from the position in the index, as read() expects it, not from the
    // messageNumber in the header.
    uint64_t number = uint64_t{header_.baseMsgNum} + i;
    if (number > UINT32_MAX) break;
    numbers.push_back(static_cast<uint32_t>(number));
  }
  return numbers;
}

// Turns the number back into an index position; the first check keeps the subtraction from
// wrapping. message is filled only after every step has succeeded, so a failed read leaves it
// unchanged.
bool JamReader::read(uint32_t number, JamMessage& message) const {
  if (number < header_.baseMsgNum) return false;
  uint64_t i = uint64_t{number} - header_.baseMsgNum;
  if (i >= index_.size()) return false;
  JamMessageHeader header;
  std::string subfields;
  HeaderFields fields;
  if (!readHeaderAt(index_[i].headerOffset, header, subfields)) return false;
  if (header.attribute & kJamMsgDeleted) return false;
  if (!ParseSubfields(subfields, fields) || !textInBounds(header)) return false;
  std::string text(header.txtLen, '\0');
  if (header.txtLen > 0 && !ReadAll(jdt_, text.data(), text.size(), header.txtOffset)) return false;

  // This can differ from the number asked for: if the base number is changed from 1 to 500, the
  // first message is read as 500 but still carries 1.
  message.number = header.messageNumber;
  message.attribute = header.attribute;
  message.dateWritten = header.dateWritten;
  message.from = std::move(fields.from);
  message.to = std::move(fields.to);
  message.subject = std::move(fields.subject);
  message.text = std::move(text);
  return true;
}

}  // namespace bbshost
