#include "bbshost/store/user_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bbshost/store/aligned_buffer.h"
#include "bbshost/store/crc32.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

uint32_t UserHistoryCrc(std::string_view text) { return Crc32(text); }

namespace {
// Lower case only, and HexDigit reads back lower case only, so a byte has a single spelling in a
// line.
constexpr char kHex[] = "0123456789abcdef";

uint32_t LineCrc(std::string_view text) { return UserHistoryCrc(text); }

void Quote(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    // A plain char may be negative, which would make b >> 4 a negative index into kHex.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b > 0x7E) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The two digits of every byte value, so that a byte costs one look-up: a line holds a whole
// record in hex, and every write makes one.
struct HexPairs {
  char digits[256][2];
  constexpr HexPairs() : digits() {
    for (int b = 0; b < 256; ++b) {
      digits[b][0] = kHex[b >> 4];
      digits[b][1] = kHex[b & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

void HexBytes(std::string& out, const unsigned char* bytes, size_t size) {
  const size_t at = out.size();
  out.resize(at + 2 * size);
  char* d = out.data() + at;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: each nibble n becomes '0' + n, and 39 more ('a' - '0' - 10) above 9.
  const __m128i low = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0'),
                letters = _mm_set1_epi8('a' - '0' - 10);
  auto digits = [&](__m128i n) {
    return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
  };
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low), lo = _mm_and_si128(v, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), digits(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i + 16), digits(_mm_unpackhi_epi8(hi, lo)));
  }
#endif
  for (; i < size; ++i) std::memcpy(d + 2 * i, kHexPairs.digits[bytes[i]], 2);
}

// The first place at or after from where the records' bytes differ; size when none does.
size_t NextDifference(const unsigned char* a, const unsigned char* b, size_t from, size_t size) {
  while (from + 8 <= size) {
    uint64_t x, y;
    std::memcpy(&x, a + from, 8);
    std::memcpy(&y, b + from, 8);
    if (x != y) break;
    from += 8;
  }
  while (from < size && a[from] == b[from]) ++from;
  return from;
}

unsigned long long Unsigned(const unsigned char* p, size_t size) {
  unsigned long long v = 0;
  for (size_t i = size; i-- > 0;) v = v << 8 | p[i];  // little-endian, as the record keeps it
  return v;
}

std::string ValueText(const UserField& f, const unsigned char* p) {
  std::string out;
  char text[64];
  switch (f.value) {
    case UserField::kText: {
      size_t length = f.size;
      while (length > 0 && p[length - 1] == 0) --length;  // the padding; a NUL inside shows as \x00
      Quote(out, std::string_view(reinterpret_cast<const char*>(p), length));
      return out;
    }
    case UserField::kUnsigned: std::snprintf(text, sizeof text, "%llu", Unsigned(p, f.size)); return text;
    case UserField::kSigned: {
      const unsigned long long u = Unsigned(p, f.size);
      const int bits = static_cast<int>(f.size * 8);
      const long long v = (u >> (bits - 1)) & 1 ? static_cast<long long>(u) - (1LL << bits) : static_cast<long long>(u);
      std::snprintf(text, sizeof text, "%lld", v);
      return text;
    }
    case UserField::kDate:
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) return "none";
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + p[2], p[1], p[0]);
      return text;
    case UserField::kTime: std::snprintf(text, sizeof text, "%02d:%02d:%02d", p[0], p[1], p[2]); return text;
    case UserField::kHex:
      out = "0x";
      for (size_t i = f.size; i-- > 0;) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
      }
      return out;
    case UserField::kRaw:
      out = "<";
      HexBytes(out, p, f.size);
      out += ">";
      return out;
  }
  return out;
}

// --- reading: a cursor over one line, every step strict ---
struct Cursor {
  std::string_view s;
  bool take(std::string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
  }
  bool number(unsigned long long& v, unsigned long long maximum) {
    size_t i = 0;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 20) {
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
      if (v > maximum) return false;
      ++i;
    }
    if (i == 0) return false;
    s.remove_prefix(i);
    return true;
  }
  bool quoted(std::string& out) {
    out.clear();
    if (!take("\"")) return false;
    while (!s.empty()) {
      const char c = s[0];
      s.remove_prefix(1);
      if (c == '"') return true;
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b > 0x7E) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (s.empty()) return false;
      const char e = s[0];
      s.remove_prefix(1);
      if (e == '"' || e == '\\') {
        out += e;
      } else if (e == 'x') {
        int hi, lo;
        if (s.size() < 2 || (hi = HexDigit(s[0])) < 0 || (lo = HexDigit(s[1])) < 0) return false;
        out += static_cast<char>(hi << 4 | lo);
        s.remove_prefix(2);
      } else {
        return false;
      }
    }
    return false;
  }
  bool hexBytes(unsigned char* out, size_t size) {
    if (s.size() < size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
      const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    s.remove_prefix(size * 2);
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
  // One value of field f, into its bytes; its text as written into text.
  bool value(const UserField& f, std::string& bytes, std::string& text) {
    const std::string_view start = s;
    bytes.assign(f.size, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    unsigned long long v = 0;
    bool ok = false;
    switch (f.value) {
      case UserField::kText: {
        std::string t;
        ok = quoted(t) && t.size() <= f.size && (t.empty() || t.back() != '\0');
        // A text field is its bytes, padded with the zeros it was assigned: a full one has none.
        if (ok) std::copy(t.begin(), t.end(), p);
        break;
      }
      case UserField::kUnsigned:
      case UserField::kSigned: {
        const bool negative = f.value == UserField::kSigned && take("-");
        const unsigned long long limit =
            f.size >= 8 ? ~0ULL : (1ULL << (f.size * 8 - (f.value == UserField::kSigned))) - (negative ? 0 : 1);
        ok = number(v, limit) && !(negative && v == 0);
        if (negative) v = (f.size >= 8 ? 0 : (1ULL << (f.size * 8))) - v;
        for (size_t i = 0; ok && i < f.size; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
        break;
      }
      case UserField::kDate: {
        if (take("none")) {
          ok = true;
          break;
        }
        unsigned long long y = 0, m = 0, d = 0;
        ok = number(y, 2155) && y >= 1900 && take("-") && number(m, 255) && take("-") && number(d, 255) &&
             (y != 1900 || m != 0 || d != 0);
        p[0] = static_cast<unsigned char>(d);
        p[1] = static_cast<unsigned char>(m);
        p[2] = static_cast<unsigned char>(y - 1900);
        break;
      }
      case UserField::kTime: {
        unsigned long long h = 0, m = 0, sec = 0;
        ok = number(h, 255) && take(":") && number(m, 255) && take(":") && number(sec, 255);
        p[0] = static_cast<unsigned char>(h);
        p[1] = static_cast<unsigned char>(m);
        p[2] = static_cast<unsigned char>(sec);
        break;
      }
      case UserField::kHex: {
        unsigned char le[8] = {};
        ok = take("0x") && f.size <= sizeof le && hexBytes(le, f.size);
        for (size_t i = 0; ok && i < f.size; ++i) p[i] = le[f.size - 1 - i];
        break;
      }
      case UserField::kRaw: ok = take("<") && hexBytes(p, f.size) && take(">"); break;
    }
    // Only the one way of writing each value: a line read back gives the text it was written with.
    if (ok) text.assign(start.substr(0, start.size() - s.size()));
    return ok && text == ValueText(f, p);
  }
};

// The password's place among the fields, where a line says only that it changed: the field
// the table says the history keeps no value of.
const UserField* PasswordField() {
  static const UserField* const field = [] {
    for (const UserField& f : UserFields())
      if (!f.kept()) return &f;
    return static_cast<const UserField*>(nullptr);
  }();
  return field;
}
constexpr std::string_view kPasswordChanged = ": changed";

// A line longer than this is no line of ours (a whole record changed is a few kilobytes): it
// is skipped, not gathered, so that a damaged file of gigabytes is read in bounded memory.
constexpr size_t kMaxHistoryLine = size_t{64} * 1024;

// false, with the reason in error, when the file is there but cannot be read.
bool ReadFile(const std::string& path, int recordNumber, std::vector<UserHistoryEntry>& entries, std::string& error) {
  Fd fd;
  const ReadResult opened = OpenRegularFile(path, O_RDONLY, fd);
  if (opened == ReadResult::missing) return true;
  if (opened != ReadResult::ok) {
    error = "cannot read " + path + " (" + ReadProblem(opened, errno) + ")";
    return false;
  }
  std::string line;
  bool overlong = false;
  alignas(AlignedBuffer::kAlignment) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ReadFull(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      error = "cannot read " + path + " (" + std::strerror(errno) + ")";
      return false;
    }
    // What follows the last newline is a line still being written, or torn: left out.
    if (got == 0) return true;
    const char* at = buffer;
    const char* end = buffer + got;
    while (at < end) {
      const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      const char* stop = newline ? newline : end;
      if (!overlong) {
        if (line.size() + static_cast<size_t>(stop - at) > kMaxHistoryLine) {
          overlong = true;
          line.clear();
        } else {
          line.append(at, stop);
        }
      }
      if (!newline) break;
      if (!overlong) {
        UserHistoryEntry entry;
        if (ParseUserHistoryLine(line, entry) && (recordNumber < 0 || entry.recordNumber == recordNumber))
          entries.push_back(std::move(entry));
      }
      line.clear();
      overlong = false;
      at = newline + 1;
    }
  }
}
}  // namespace

std::string UserHistoryPath(const std::string& userFilePath) {
  const size_t slash = userFilePath.rfind('/');
  return (slash == std::string::npos ? std::string() : userFilePath.substr(0, slash + 1)) + "UserHist.Log";
}

std::string OldUserHistoryPath(const std::string& historyPath) {
  const size_t slash = historyPath.rfind('/');
  // A dot counts only after the last slash, so /b.d/hist becomes /b.d/hist.Old and the directory
  // name is left alone.
  const size_t dot = historyPath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? historyPath.substr(0, dot) : historyPath) + ".Old";
}

// Relies on newBytes holding field->size bytes, as the parser makes it. The password stays zero,
// since before was blanked when the line was written.
UserRecord UserHistoryEntry::after() const {
  UserRecord record = before;
  auto* p = reinterpret_cast<unsigned char*>(&record);
  for (const UserHistoryChange& c : changes) std::memcpy(p + c.field->offset, c.newBytes.data(), c.field->size);
  return record;
}

UserRecord WithoutPassword(const UserRecord& record) {
  UserRecord copy = record;
  // The whole array is cleared, including what may lie behind the terminator, because the record
  // is later written out byte for byte.
  std::memset(copy.password, 0, sizeof copy.password);
  return copy;
}

std::string UserHistoryLine(std::time_t when, int node, std::string_view who, int recordNumber,
                            const UserRecord* before, const UserRecord& after) {
  UserRecord empty;
  std::memset(&empty, 0, sizeof empty);
  if (before && std::memcmp(before, &after, sizeof after) == 0) return {};
  const UserRecord was = WithoutPassword(before ? *before : empty);
  const UserRecord now = WithoutPassword(after);
  const auto* o = reinterpret_cast<const unsigned char*>(&was);
  const auto* n = reinterpret_cast<const unsigned char*>(&now);

  std::tm local{};
  localtime_r(&when, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string line;
  line.reserve(2 * sizeof(UserRecord) + 256);
  line = stamp;
  // The numbers through to_chars, the line's checksum by hand: printf's machinery costs more
  // than the rest of the line but its record and its CRC.
  char number[24];
  line += " node=";
  line.append(number, std::to_chars(number, number + sizeof number, node).ptr);
  line += " who=";
  Quote(line, who);
  line += " record=";
  line.append(number, std::to_chars(number, number + sizeof number, static_cast<long long>(recordNumber) + 1).ptr);
  line += " {";
  const bool passwordChanged = before && std::memcmp(before->password, after.password, sizeof after.password) != 0;
  const UserField* const passwordField = PasswordField();
  bool first = true;
  // Fields are in the record's order: those before the next byte that differs are skipped
  // without a look at each.
  size_t difference = NextDifference(o, n, 0, sizeof was);
  for (const UserField& f : UserFields()) {
    const bool password = &f == passwordField;
    if (!password && f.offset + f.size <= difference) continue;
    if (password ? !passwordChanged : std::memcmp(o + f.offset, n + f.offset, f.size) == 0) continue;
    if (!password) difference = NextDifference(o, n, f.offset + f.size, sizeof was);
    if (!first) line += "; ";
    first = false;
    line += f.name;
    line += password ? std::string(kPasswordChanged)
                     : ": " + ValueText(f, o + f.offset) + " -> " + ValueText(f, n + f.offset);
  }
  line += "} before=";
  if (before)
    HexBytes(line, o, sizeof was);
  else
    line += "new";
  const uint32_t crc = LineCrc(line);
  char digits[8];
  for (int i = 0; i < 8; ++i) digits[i] = kHex[(crc >> (28 - 4 * i)) & 15];
  line += " crc=";
  line.append(digits, sizeof digits);
  line += '\n';
  return line;
}

bool ParseUserHistoryLine(std::string_view line, UserHistoryEntry& entry) {
  entry = UserHistoryEntry{};
  constexpr std::string_view kCrc = " crc=";
  if (line.size() < kCrc.size() + 8 || line.substr(line.size() - 8 - kCrc.size(), kCrc.size()) != kCrc) return false;
  const std::string_view text = line.substr(0, line.size() - 8 - kCrc.size());
  Cursor crc{line.substr(line.size() - 8)};
  unsigned char c[4];
  if (!crc.hexBytes(c, 4)) return false;
  const uint32_t stored = static_cast<uint32_t>(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3];
  if (stored != LineCrc(text)) return false;

  Cursor cur{text};
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  entry.time.assign(text.substr(0, space));
  cur.s.remove_prefix(space);
  unsigned long long node = 0, record = 0;
  if (!cur.take(" node=") || !cur.number(node, 0x7FFFFFFF) || !cur.take(" who=") || !cur.quoted(entry.who) ||
      !cur.take(" record=") || !cur.number(record, 0x80000000ULL) || record == 0 || !cur.take(" {"))
    return false;
  entry.node = static_cast<int>(node);
  entry.recordNumber = static_cast<int>(record - 1);
  std::vector<UserHistoryChange> changes;
  const UserField* last = nullptr;
  while (!cur.take("}")) {
    if (last && !cur.take("; ")) return false;
    const size_t colon = cur.s.find(": ");
    if (colon == std::string_view::npos) return false;
    UserHistoryChange change;
    change.field = UserFieldNamed(cur.s.substr(0, colon));
    if (!change.field) return false;
    // In the table's order, each field once.
    if (last && change.field <= last) return false;
    last = change.field;
    if (change.field == PasswordField()) {
      cur.s.remove_prefix(colon);
      if (!cur.take(kPasswordChanged)) return false;
      entry.passwordChanged = true;
      continue;
    }
    cur.s.remove_prefix(colon + 2);
    if (!cur.value(*change.field, change.oldBytes, change.oldText) || !cur.take(" -> ") ||
        !cur.value(*change.field, change.newBytes, change.newText) || change.oldBytes == change.newBytes)
      return false;
    changes.push_back(std::move(change));
  }
  if (!cur.take(" before=")) return false;
  std::memset(&entry.before, 0, sizeof entry.before);
  if (cur.take("new")) {
    entry.added = true;
  } else if (!cur.hexBytes(reinterpret_cast<unsigned char*>(&entry.before), sizeof entry.before)) {
    return false;
  }
  if (!cur.s.empty()) return false;
  // The old values are the record's own: a line that says otherwise is not one of ours.
  const auto* b = reinterpret_cast<const unsigned char*>(&entry.before);
  for (const UserHistoryChange& ch : changes)
    if (std::memcmp(b + ch.field->offset, ch.oldBytes.data(), ch.field->size) != 0) return false;
  // No fields listed: a write of an older node that changed only the password, which its
  // lines did not mention.
  entry.changes = std::move(changes);
  return true;
}

bool UserHistory::record(std::time_t when, int node, std::string_view who, int recordNumber, const UserRecord* before,
                         const UserRecord& after) const {
  if (!enabled()) return true;
  const std::string line = UserHistoryLine(when, node, who, recordNumber, before, after);
  return line.empty() || appendLine(line);
}

namespace {
long long MonotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

UserHistory::Look UserHistory::look(Open& open, Beside* beside, off_t& size) const {
  Open::Trusted& trusted = open.trusted;
  const bool together = beside && [&] {
    if (open.besidePath != beside->path) {
      open.besidePath = beside->path;
      open.directory = DirectoryOf(path_);
      open.besideHere = DirectoryOf(beside->path) == open.directory;
      trusted.valid = false;
    }
    return open.besideHere;
  }();
  // The directory first, then the files by their paths: whatever changes in it after this
  // look gives the next look other times.
  struct timespec clock {};
  DirectoryLook directory;
  bool looked = false;
  if (together) {
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    looked = LookAtDirectory(open.directory.c_str(), directory);
    if (looked && trusted.valid && trusted.directory.same(directory) && trusted.history.sameFile(open.file) &&
        trusted.beside.sameFile(beside->open) && MonotonicMs() < trusted.untilMs) {
      // The lock is held: the file grows by no other node's line while this one is written.
      size = lseek(open.fd.get(), 0, SEEK_END);
      if (size >= 0) return Look::current;
    }
    trusted.valid = false;
  }
  // Rotated (or removed) by another node since this one opened it, or while it waited: the
  // lock must be on the file the path names. That file is the one open, so the path's size
  // is its size, under the lock.
  FileIdentity named;
  if (!IdentifyPath(path_.c_str(), named) || !named.sameFile(open.file)) return Look::replaced;
  if (beside) {
    FileIdentity besideNamed;
    if (!IdentifyPath(beside->path.c_str(), besideNamed) || !besideNamed.sameFile(beside->open))
      return Look::besideReplaced;
  }
  size = named.size;
  if (looked && directory.olderThan(clock)) {
    trusted.valid = true;
    trusted.directory = directory;
    trusted.history = open.file;
    trusted.beside = beside->open;
    trusted.untilMs = MonotonicMs() + kTrustMs;
  }
  return Look::current;
}

bool UserHistory::appendLine(const std::string& line) const { return append(line, nullptr); }

bool UserHistory::appendLine(const std::string& line, Beside& beside) const {
  beside.replaced = false;
  return append(line, &beside);
}

bool UserHistory::append(const std::string& line, Beside* beside) const {
  if (!enabled()) return false;
  // The descriptor stays open from one line to the next: opening and closing the file cost
  // as much as writing the line. A process made by fork opens its own, since an OFD lock
  // belongs to the open file and so would be shared with the parent.
  Open& open = *open_;
  const pid_t self = ProcessId();
  if (open.fd.ok() && open.pid != self) open.fd = Fd();
  // Bounded: a file renamed again and again under this one gives up rather than spins.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!open.fd.ok()) {
      open.fd = Fd(OpenForWriting(path_, O_RDWR | O_APPEND | O_CREAT, kSecretFileMode));
      open.pid = self;
      open.end = -1;
      if (!open.fd.ok()) {
        open.error = WriteErrorText(path_, errno);
        return false;
      }
      if (!IdentifyOpen(open.fd.get(), open.file) || !open.file.regular) {
        open.error = path_ + ": not a regular file";
        open.fd = Fd();
        return false;
      }
    }
    const int fd = open.fd.get();
    if (!LockRange(fd, F_WRLCK, 0, 0)) {
      open.error = WriteErrorText(path_, errno);
      open.fd = Fd();
      return false;
    }
    struct Unlock {
      int fd;
      ~Unlock() {
        if (fd >= 0) LockRange(fd, F_UNLCK, 0, 0);
      }
    } unlock{fd};
    off_t size = 0;
    const Look found = look(open, beside, size);
    if (found == Look::replaced) {
      open.fd = Fd();  // the lock goes with the descriptor
      unlock.fd = -1;
      continue;
    }
    if (found == Look::besideReplaced) {  // only when there is a file beside to look at
      if (beside) beside->replaced = true;
      return false;
    }
    if (size > 0 && size + static_cast<long long>(line.size()) > maxBytes_) {
      if (rename(path_.c_str(), OldUserHistoryPath(path_).c_str()) != 0) {
        open.error = "cannot move " + path_ + " to " + OldUserHistoryPath(path_) + ": " + std::strerror(errno);
        return false;
      }
      open.fd = Fd();
      unlock.fd = -1;
      continue;  // the next round makes a new file
    }
    // A line torn earlier must not swallow this one. A file that ends where this process's last
    // line ended ends in that line's newline.
    bool torn = false;
    if (size > 0 && size != open.end) {
      char last = '\n';
      torn = PreadFull(fd, &last, 1, size - 1) == 1 && last != '\n';
    }
    const bool written =
        torn ? WriteFull(fd, ("\n" + line).data(), line.size() + 1) : WriteFull(fd, line.data(), line.size());
    if (!written) {
      // A full disk takes part of a line: what was written of it goes again, under the lock
      // still, so that the file ends where it ended and the next line starts on a line.
      open.error = WriteErrorText(path_, errno);
      if (ftruncate(fd, size) != 0) open.fd = Fd();
      open.end = -1;
      return false;
    }
    open.start = size;
    open.end = size + static_cast<off_t>(line.size() + (torn ? 1 : 0));
    open.error.clear();
    return true;
  }
  open.error = path_ + ": replaced again and again while a line waited for it";
  return false;
}

bool UserHistory::takeBack() const {
  Open& open = *open_;
  if (!enabled() || !open.fd.ok() || open.pid != ProcessId() || open.end < 0) return false;
  const int fd = open.fd.get();
  if (!LockRange(fd, F_WRLCK, 0, 0)) return false;
  struct stat named {
  }, opened{};
  // Only while the line is the file's last: a line of another node after it stays, and so
  // does this one then.
  const bool last = fstat(fd, &opened) == 0 && opened.st_size == open.end && stat(path_.c_str(), &named) == 0 &&
                    named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  const bool taken = last && ftruncate(fd, open.start) == 0;
  LockRange(fd, F_UNLCK, 0, 0);
  if (taken) open.end = open.start;
  return taken;
}

const std::string& UserHistory::error() const { return open_->error; }

std::vector<UserHistoryEntry> ReadUserHistory(const std::string& path, int recordNumber, std::string* error) {
  std::vector<UserHistoryEntry> entries;
  std::string problem;
  if (!ReadFile(OldUserHistoryPath(path), recordNumber, entries, problem) ||
      !ReadFile(path, recordNumber, entries, problem)) {
    if (error) *error = problem;
    entries.clear();
  } else if (error) {
    error->clear();
  }
  return entries;
}

}  // namespace bbshost
