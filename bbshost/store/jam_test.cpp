/*
 * Posts messages through JamWriter into a scratch base and checks them by two routes: against the
 * raw bytes of the files, parsed with separate helpers, and through JamReader. The raw route
 * matters because a layout mistake shared by writer and reader would cancel out in a round trip.
 * Damaged, foreign and renumbered bases are made by changing the files before the next post or
 * open. Posts use a fresh writer, so numbers and offsets have to come from what is on disk.
 */
#include "bbshost/store/jam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hang_guard.h"
#include "tests/jam_raw.h"

namespace {

using bbshost::JamCrc;
using bbshost::JamNewMessage;
using bbshost::JamReader;
using bbshost::JamWriter;

using namespace jam_raw;

// A fixed zone without summer time, so the local-time dates have one right value.
class FixedZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. TZ
  // belongs to the whole process, so the object has to outlive every conversion the test depends
  // on.
  explicit FixedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~FixedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells a TZ that was unset from one set to an empty string; the two are restored differently.
  bool had_ = false;
};

// Gives a test its own directory. base is a path without extension, to which the four file endings
// are added.
class JamTest : public ::testing::Test {
 protected:
  JamTest() {
    char tmpl[] = "/tmp/jam-test-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable array. A constructor cannot use
    // ASSERT_*, so a failure ends the run.
    if (!mkdtemp(tmpl)) std::abort();
    dir = std::string(tmpl) + "/";
    base = dir + "SYSOP";
  }
  ~JamTest() override {
    // With an error_code remove_all reports failure instead of throwing, which would terminate the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string file(const char* ext) const { return Slurp(base + ext); }
  // Patches bytes in place: in together with out neither truncates the file nor creates it, so the
  // file must already exist.
  void writeAt(const char* ext, size_t at, const std::string& bytes) const {
    std::fstream f(base + ext, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Lowest byte first, as the files store numbers: 500 is 0x1F4 and becomes F4 01 00 00.
  static std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  }

  std::string dir;
  std::string base;
};

TEST(JamCrcTest, MatchesTheFormatsCrcOnLowerCasedBytes) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"123456789", 0x340BC6D9},  // zip's check value 0xCBF43926 without the final inversion
      {"", 0xFFFFFFFF},
      {"Sysop Sam", BitwiseCrc("sysop sam")},
      {"JOHN DOE", BitwiseCrc("john doe")},
      {"a\xE9z", BitwiseCrc("a\xE9z")},  // bytes above ASCII pass unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(JamCrc(c.text), c.crc) << c.text;
  EXPECT_NE(JamCrc("Sysop Sam"), JamCrc("Sysop Sal"));
}

TEST_F(JamTest, PostedMessagesReadBackFromTheRawFiles) {
  FixedZone zone("EST5");  // five hours behind UTC all year
  const std::time_t t1 = 1798000000, t2 = 1798000600;
  const std::string text1 = "Hello John!\r\rWelcome aboard.\r";
  const std::string text2 = "Public notice\r";

  // The second post starts from a new writer, so number 2 can only come from the files the first
  // one left.
  int n1 = JamWriter(base).post({"Sysop Sam", "John Doe", "Welcome", text1, true, t1});
  int n2 = JamWriter(base).post({"Sysop Sam", "All", "News", text2, false, t2});
  EXPECT_EQ(n1, 1);
  EXPECT_EQ(n2, 2);

  const std::string jhr = file(".JHR"), jdt = file(".JDT"), jdx = file(".JDX");
  ASSERT_GE(jhr.size(), 1024u);
  EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(U32(jhr, 4), t1 - 5 * 3600) << "created: local time of the first post";
  EXPECT_EQ(U32(jhr, 8), 2u) << "modification counter";
  EXPECT_EQ(U32(jhr, 12), 2u) << "active messages";
  EXPECT_EQ(U32(jhr, 16), 0xFFFFFFFFu) << "no password";
  EXPECT_EQ(U32(jhr, 20), 1u) << "base message number";
  EXPECT_EQ(jhr.substr(24, 1000), std::string(1000, '\0'));

  ASSERT_EQ(jdx.size(), 16u);
  EXPECT_EQ(U32(jdx, 0), BitwiseCrc("John Doe"));
  EXPECT_EQ(U32(jdx, 4), 1024u);
  EXPECT_EQ(U32(jdx, 8), BitwiseCrc("All"));

  struct Expected {
    uint32_t number;
    const char* to;
    const char* subject;
    std::time_t when;
    uint32_t attribute;
    const std::string& text;
  } expected[] = {
      {1, "John Doe", "Welcome", t1, 0x00800005, text1},  // local, private, type local
      {2, "All", "News", t2, 0x00800001, text2},          // local, type local
  };
  // Both offsets are walked independently of the index. Headers start behind the 1024-byte base
  // header and advance by 76 plus the subfields. Texts start at 0: the first is 29 bytes, so the
  // second begins at 29 and, being 14 bytes, ends the .JDT at 43.
  size_t at = 1024;
  uint32_t textAt = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.number);
    // Entries are 8 bytes with the header offset in the second half, so message 2 has its offset
    // at byte 12.
    EXPECT_EQ(U32(jdx, (e.number - 1) * 8 + 4), at);
    RawMessage m = ParseRaw(jhr, at);
    EXPECT_EQ(m.signature, std::string("JAM\0", 4));
    EXPECT_EQ(m.revision, 1u);
    EXPECT_EQ(m.timesRead, 0u);
    EXPECT_EQ(m.msgIdCrc, 0xFFFFFFFFu);
    EXPECT_EQ(m.replyCrc, 0xFFFFFFFFu);
    EXPECT_EQ(m.passwordCrc, 0xFFFFFFFFu);
    EXPECT_EQ(m.number, e.number);
    EXPECT_EQ(m.dateWritten, e.when - 5 * 3600);
    EXPECT_EQ(m.attribute, e.attribute);
    EXPECT_EQ(m.from, "Sysop Sam");
    EXPECT_EQ(m.to, e.to);
    EXPECT_EQ(m.subject, e.subject);
    EXPECT_EQ(m.txtOffset, textAt);
    EXPECT_EQ(m.txtLen, e.text.size());
    EXPECT_EQ(jdt.substr(m.txtOffset, m.txtLen), e.text);
    at += 76 + m.subfieldLen;
    textAt += m.txtLen;
  }
  EXPECT_EQ(at, jhr.size()) << "nothing behind the last header";
  EXPECT_EQ(textAt, jdt.size());
  EXPECT_TRUE(std::filesystem::exists(base + ".JLR"));
  EXPECT_EQ(file(".JLR"), "");
}

TEST_F(JamTest, RefusesWhatItCannotWriteOrDoesNotRecognise) {
  EXPECT_EQ(JamWriter(dir + "no/such/dir/BASE").post({"a", "b", "c", "d\r", false, 1}), -1);

  std::string foreign = "not a message base, but somebody's file";
  // Longer than the 1024-byte base header, so the refusal has to come from the signature and not
  // from a short read.
  foreign.resize(2000, 'x');
  std::ofstream(base + ".JHR", std::ios::binary) << foreign;
  EXPECT_EQ(JamWriter(base).post({"a", "b", "c", "d\r", false, 1}), -1);
  EXPECT_EQ(file(".JHR"), foreign);
  EXPECT_EQ(file(".JDT"), "");

  // The opposite case: the signature is right, but the file ends before the header is complete.
  std::ofstream(base + ".JHR", std::ios::binary) << std::string("JAM\0", 4);  // too short
  EXPECT_EQ(JamWriter(base).post({"a", "b", "c", "d\r", false, 1}), -1);
}

// A FIFO of a base's name would block the reader's open, and the writer's first read of the
// header: both refuse it at once and leave it as it is.
TEST_F(JamTest, AFifoInPlaceOfTheHeaderFileIsNoBase) {
  HangGuard guard("a JAM base whose .JHR is a FIFO");
  ASSERT_EQ(mkfifo((base + ".JHR").c_str(), 0600), 0);
  JamReader reader(base);
  EXPECT_FALSE(reader.open());
  EXPECT_EQ(JamWriter(base).post({"a", "b", "c", "d\r", false, 1}), -1);
  // stat looks at the name without opening it, so this check cannot itself block on the FIFO.
  struct stat st {};
  ASSERT_EQ(stat((base + ".JHR").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(JamTest, NumbersFollowTheBaseNumberAndTheIndex) {
  ASSERT_EQ(JamWriter(base).post({"a", "b", "c", "1\r", false, 1}), 1);
  // Byte 20 is baseMsgNum. The one existing entry becomes message 500, so the next is 500 + 1 =
  // 501.
  writeAt(".JHR", 20, Le32(500));  // a base renumbered by a packer
  EXPECT_EQ(JamWriter(base).post({"a", "b", "c", "2\r", false, 1}), 501);
  // A torn index entry is overwritten instead of shifting every later number.
  std::ofstream(base + ".JDX", std::ios::binary | std::ios::app) << "abc";
  // The index now has 19 bytes, two whole entries and three stray bytes. The number is 500 + 2 =
  // 502, and the entry goes to byte 16, which leaves 24 bytes and not 27.
  EXPECT_EQ(JamWriter(base).post({"a", "b", "c", "3\r", false, 1}), 502);
  EXPECT_EQ(file(".JDX").size(), 24u);
  EXPECT_EQ(U32(file(".JHR"), 12), 3u);
}

// Whether the kernel lists a lock request waiting on the file ("N: -> OFDLCK ... maj:min:inode
// ..."); known is false when it cannot tell (no /proc/locks).
bool SomeoneWaitsForALockOn(const struct stat& file, bool& known) {
  std::ifstream locks("/proc/locks");
  known = static_cast<bool>(locks);
  char id[64];
  // The blanks around the id keep inode 12 from matching inside 112 or 123.
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long>(file.st_ino));
  std::string line;
  // The arrow marks a request that is still waiting; the line of the lock's holder has none, so
  // our own lock is not mistaken for a waiter.
  while (std::getline(locks, line))
    if (line.find(" -> ") != std::string::npos && (line + " ").find(id) != std::string::npos) return true;
  return false;
}

TEST_F(JamTest, WriterWaitsForTheHeaderLock) {
  ASSERT_EQ(JamWriter(base).post({"a", "b", "c", "1\r", false, 1}), 1);
  int fd = open((base + ".JHR").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  bool known = false;
  // Called only to learn whether /proc/locks can be read; without it the loop below could not see
  // the writer waiting.
  SomeoneWaitsForALockOn(st, known);
  if (!known) {
    close(fd);
    GTEST_SKIP() << "no /proc/locks: cannot see a writer waiting for the lock";
  }
  // Zeroed because the kernel demands l_pid 0 for an OFD lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // An OFD lock belongs to the open file description, so it holds off another thread of this
  // process too. A classic F_SETLK lock belongs to the process and would not conflict with the
  // writer's.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

  // 0 is neither a message number nor the failure value -1, so it shows that post has not
  // returned.
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread other([&] {
    result = JamWriter(base).post({"a", "b", "c", "2\r", false, 1});
    done = true;
  });
  // Until the writer's request for the lock is queued behind ours, or the writer is through
  // without it.
  bool waiting = false;
  while (!done && !(waiting = SomeoneWaitsForALockOn(st, known))) std::this_thread::yield();
  // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
  // std::thread, which terminates the program.
  EXPECT_TRUE(waiting) << "posted while another writer held the lock";
  EXPECT_EQ(result.load(), 0);
  // Still the one entry of the first post: nothing was appended to the index before the lock was
  // granted.
  EXPECT_EQ(file(".JDX").size(), 8u);

  lock.l_type = F_UNLCK;
  fcntl(fd, F_OFD_SETLK, &lock);
  other.join();
  EXPECT_EQ(result.load(), 2);

  // and the writer let go of it again
  lock.l_type = F_WRLCK;
  // F_OFD_SETLK does not wait, so it succeeds only if the writer's lock is already gone.
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  close(fd);
}

TEST_F(JamTest, ReaderListsAndReadsWhatTheWriterPosted) {
  ASSERT_EQ(JamWriter(base).post({"Sysop Sam", "John Doe", "One", "first\r", true, 100}), 1);
  ASSERT_EQ(JamWriter(base).post({"Sysop Sam", "Ann", "Two", "second\r", false, 200}), 2);
  ASSERT_EQ(JamWriter(base).post({"Ann", "JOHN DOE", "Three", "third\r", false, 300}), 3);

  JamReader reader(base);
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(reader.count(), 3u);
  // Message 3 was addressed to "JOHN DOE" and is found all the same.
  EXPECT_EQ(reader.messagesTo("john doe"), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(reader.messagesTo("Ann"), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(reader.messagesTo("Nobody").empty());

  bbshost::JamMessage m;
  ASSERT_TRUE(reader.read(3, m));
  EXPECT_EQ(m.number, 3u);
  EXPECT_EQ(m.from, "Ann");
  EXPECT_EQ(m.to, "JOHN DOE");
  EXPECT_EQ(m.subject, "Three");
  EXPECT_EQ(m.text, "third\r");
  EXPECT_EQ(m.attribute & bbshost::kJamMsgPrivate, 0u);
  ASSERT_TRUE(reader.read(1, m));
  EXPECT_EQ(m.text, "first\r");
  EXPECT_NE(m.attribute & bbshost::kJamMsgPrivate, 0u);
  // The base number is 1, so 0 lies just below the index and 4 just past its three entries.
  EXPECT_FALSE(reader.read(0, m));
  EXPECT_FALSE(reader.read(4, m));
  EXPECT_FALSE(JamReader(dir + "MISSING").open());
}

// The index is read a few KiB at a time: an index of more entries than one read takes, a cut
// entry at its end, has every whole entry, the last ones past the first read included. Here
// every entry names the one message posted.
TEST_F(JamTest, ReaderTakesAnIndexLongerThanOneRead) {
  ASSERT_EQ(JamWriter(base).post({"Sysop Sam", "Ann", "One", "only\r", false, 100}), 1);
  const std::string entry = file(".JDX");
  ASSERT_EQ(entry.size(), 8u);
  // 2051 entries: two full blocks of 8192 bytes, 1024 entries apiece, and three more.
  constexpr size_t kEntries = 2 * 8192 / 8 + 3;
  std::string index;
  for (size_t i = 0; i < kEntries; ++i) index += entry;
  std::ofstream(base + ".JDX", std::ios::binary | std::ios::trunc) << index << "cut";

  JamReader reader(base);
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(reader.count(), kEntries);
  EXPECT_EQ(reader.messagesTo("Ann").size(), kEntries);
  bbshost::JamMessage m;
  // Picks both sides of the first 8192-byte boundary (1024 and 1025), the first entry after the
  // second (2049) and the last. The shared header carries number 1, so the text is compared and
  // not m.number.
  for (uint32_t number : {1u, 1024u, 1025u, 2049u, static_cast<uint32_t>(kEntries)}) {
    ASSERT_TRUE(reader.read(number, m)) << number;
    EXPECT_EQ(m.text, "only\r") << number;
  }
  EXPECT_FALSE(reader.read(static_cast<uint32_t>(kEntries) + 1, m));
}

TEST_F(JamTest, ReaderRefusesDamagedMessagesAndKeepsTheRest) {
  // Each case damages message 2 of three; 1 and 3 must still read.
  struct Case {
    const char* name;
    const char* ext;
    size_t at;  // from the start of message 2's header in the .JHR, or absolute in .JDX
    bool fromHeader;
    uint32_t value;
  } cases[] = {
      {"subfields longer than the file", ".JHR", 8, true, 0x7FFFFFF0},
      {"subfield data beyond SubfieldLen", ".JHR", 76 + 4, true, 0x00100000},
      {"text offset beyond the .JDT", ".JHR", 60, true, 0x00010000},
      {"text length beyond the .JDT", ".JHR", 64, true, 0xFFFFFFF0},
      {"header signature", ".JHR", 0, true, 0x12345678},
      {"deleted", ".JHR", 52, true, bbshost::kJamMsgDeleted},
      {"index points past the .JHR", ".JDX", 12, false, 0x00FFFFFF},
      {"index points into the base header", ".JDX", 12, false, 16},
      {"index entry unused", ".JDX", 12, false, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing these three files makes numbering start at 1 again and drops the previous case's
    // damage.
    std::filesystem::remove(base + ".JHR");
    std::filesystem::remove(base + ".JDT");
    std::filesystem::remove(base + ".JDX");
    for (const char* to : {"Ann", "Ann", "Ann"})
      ASSERT_GT(JamWriter(base).post({"Sysop", to, "subject", "some text\r", false, 1}), 0);
    // Byte 12 of the index is entry 1's header offset. It is read before the patch, because some
    // cases overwrite that very field.
    size_t second = U32(file(".JDX"), 12);
    writeAt(c.ext, c.fromHeader ? second + c.at : c.at, Le32(c.value));

    JamReader reader(base);
    ASSERT_TRUE(reader.open());
    bbshost::JamMessage m;
    EXPECT_FALSE(reader.read(2, m));
    EXPECT_TRUE(reader.read(1, m));
    EXPECT_TRUE(reader.read(3, m));
    EXPECT_EQ(m.text, "some text\r");
    // The listing must agree with read(): a message that cannot be read is not offered, though its
    // index entry may still carry Ann's CRC.
    EXPECT_EQ(reader.messagesTo("Ann"), (std::vector<uint32_t>{1, 3}));
  }
}

}  // namespace
