/*
 * Checks how the 64 template records move between KALDERUS.TPL, the store's array and its working
 * copy, mostly by comparing raw bytes. Tests start from a zeroed global store with logging
 * switched on, run loadFile, saveFile or pack, and then look at file, store, log or screen. The
 * second fixture aims the system directory at places where loading and saving must fail, and
 * expects exact log lines and default records in memory. Changes made in work reach the file only
 * through storeCurrent and then saveFile, in that order.
 */
#include "templates/template_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/hang_guard.h"
#include "tests/harness.h"

namespace {

using Lines = std::vector<std::string>;

// The default record spelled out byte by byte.
std::string DefaultRecordBytes() {
  // Built by hand, not through DefaultTemplate, so a mistake there can't hide in the expected
  // value. Byte 0 is the in-use byte, the text fills bytes 1 to 16 and byte 17 stays zero as its
  // terminator.
  std::string bytes(39, '\0');
  std::memcpy(&bytes[1], "Not Defined Yet!", 16);
  return bytes;
}

std::string StoreBytes(const TemplateStore& store) {
  // The length is given because the records are full of zero bytes. Records lie back to back, so
  // record n starts at n * 39.
  return std::string(reinterpret_cast<const char*>(store.templates), sizeof store.templates);
}

std::string RandomBytes(size_t size, unsigned seed) {
  // The same seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() % 255 + 1);  // never zero, so zeros show
  return bytes;
}

class TemplateStoreTest : public ModuleTest {
 protected:
  // Settings and store are globals that outlive a test, so both are reset here. Logging must be
  // on, since the tests compare log lines.
  TemplateStoreTest() {
    gSettings = Settings{};
    gSettings.WriteToLog = 1;
    gTemplateStore = TemplateStore{};
  }

  // A reference to the global, so assigning a fresh TemplateStore to it resets the store the
  // module itself uses.
  TemplateStore& store = gTemplateStore;
};

TEST_F(TemplateStoreTest, MissingFileIsCreatedWithDefaults) {
  // With no file there, readFile fails without naming a problem. loadFile then fills the defaults,
  // logs the creation and has saveFile create the file.
  ASSERT_TRUE(run([&] { loadFile(store); }));
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += DefaultRecordBytes();
  EXPECT_EQ(readFile("KALDERUS.TPL"), expected);
  EXPECT_EQ(StoreBytes(store), expected);
  EXPECT_EQ(logLines(), Lines{"KALDERUS says: Creating new validate records (" + path("KALDERUS.TPL") + ")"});
}

TEST_F(TemplateStoreTest, FileOfAnyLengthIsReadAsFarAsItGoesAndSavedOverItsStart) {
  struct Case {
    const char* name;
    size_t size;
  } kCases[] = {
      {"empty", 0},
      {"1000 bytes: 25 records and 25 bytes of the next", 1000},
      {"exactly 64 records", 2496},
      {"3000 bytes: the tail is someone else's", 3000},
  };
  for (const auto& c : kCases) {
    // Bytes that a short file doesn't reach keep their old value, so the store must be zero
    // beforehand for the expected zeros below to hold.
    store = TemplateStore{};
    const std::string file = RandomBytes(c.size, static_cast<unsigned>(c.size));
    writeFile("KALDERUS.TPL", file);
    ASSERT_TRUE(run([&] { loadFile(store); })) << c.name;

    const size_t filled = std::min<size_t>(c.size, 2496);
    std::string expected = file.substr(0, filled) + std::string(2496 - filled, '\0');
    EXPECT_EQ(StoreBytes(store), expected) << c.name;
    EXPECT_EQ(readFile("KALDERUS.TPL"), file) << c.name << ": reading writes nothing";

    // These are bytes 37 and 38 of record 63, at file offsets 2494 and 2495, so a save that stops
    // early would miss them.
    store.templates[63].netmailCredit ^= 0x5A5A;  // a change of the run, in the last bytes
    ASSERT_TRUE(run([&] { saveFile(store); })) << c.name;
    const std::string saved = readFile("KALDERUS.TPL");
    // A short file grows to 64 records; the 3000-byte one keeps its length because saveFile
    // doesn't truncate.
    ASSERT_EQ(saved.size(), std::max<size_t>(c.size, 2496)) << c.name;
    EXPECT_EQ(saved.substr(0, 2496), StoreBytes(store)) << c.name;
    if (c.size > 2496) {
      EXPECT_EQ(saved.substr(2496), file.substr(2496)) << c.name;
    }
  }
  // Even the empty file counts as read, so no line about creating a new one may appear.
  EXPECT_EQ(logLines(), Lines{});
}

TEST_F(TemplateStoreTest, FieldsSitAtTheirOffsetsLittleEndian) {
  ValidateTemplate& t = store.templates[5];
  t.inUse = 1;
  std::memcpy(t.name, "Sixteen chars!!!", 17);
  t.level = 0x1234;
  t.logLevel = 3;
  // The bytes of each wide value differ, so a swapped order shows: 0x01020304 must be stored as 04
  // 03 02 01.
  t.flagsOn = 0x80000001;
  t.flagsOff = 0x01020304;
  t.expirationLevel = 0xBEEF;
  t.subscribe = 99;
  t.attributes = 0x00000F81;
  t.netmailCredit = 0xCAFE;
  ASSERT_TRUE(run([&] { saveFile(store); }));
  const std::string file = readFile("KALDERUS.TPL");
  ASSERT_EQ(file.size(), 2496u);
  const std::string record = file.substr(5 * 39, 39);
  // Pieces that contain zero bytes are given a length, because a std::string made from a bare
  // literal would end at the first zero.
  const std::string expected = std::string("\x01Sixteen chars!!!\0", 18) + "\x34\x12" + std::string("\x03\0", 2) +
                               std::string("\x01\0\0\x80", 4) + "\x04\x03\x02\x01" + "\xEF\xBE" + "\x63" +
                               std::string("\x81\x0F\0\0", 4) + "\xFE\xCA";
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record[17], '\0') << "the terminator is the last byte of the name";

  // A second store, so the bytes compared can only have come from the file.
  TemplateStore back;
  ASSERT_TRUE(run([&] { loadFile(back); }));
  EXPECT_EQ(StoreBytes(back), StoreBytes(store));
}

TEST_F(TemplateStoreTest, PackResetsDeletedTemplatesInPlaceAndSaysSo) {
  struct Case {
    const char* name;
    std::vector<int> deleted;  // 0-based
  } kCases[] = {
      {"templates 3 and 10", {2, 9}},
      {"none", {}},
      {"first and last", {0, 63}},
  };
  for (const auto& c : kCases) {
    store = TemplateStore{};
    for (int i = 0; i < 64; ++i) {
      ValidateTemplate& t = store.templates[i];
      t.inUse = 1;
      std::snprintf(t.name, sizeof t.name, "Template %d", i + 1);
      t.level = static_cast<uint16_t>(10 + i);
      t.attributes = kTemplateHidden | kTemplateNoKill;  // bits that do not mean deleted
    }
    for (int i : c.deleted) store.templates[i].attributes |= kTemplateDeleted;
    // In the first case template 3, index 2, is both in work and deleted: its slot must be reset
    // while work keeps level 777.
    select(store, 2);
    store.work.level = 777;
    const TemplateStore before = store;

    // pack ends by waiting for Enter, so the key has to be queued before the call.
    keys("\r");
    ASSERT_TRUE(run([&] { pack(store); })) << c.name;

    for (int i = 0; i < 64; ++i) {
      bool wasDeleted = std::find(c.deleted.begin(), c.deleted.end(), i) != c.deleted.end();
      std::string expected =
          wasDeleted ? DefaultRecordBytes() : std::string(reinterpret_cast<const char*>(&before.templates[i]), 39);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&store.templates[i]), 39), expected)
          << c.name << ": record " << i;
    }
    // The plus makes a copy. EXPECT_EQ takes its arguments by reference, which doesn't work for a
    // field of a packed record that may be unaligned.
    EXPECT_EQ(+store.work.level, 777) << c.name << ": work is left alone";
    EXPECT_EQ(store.currentIndex, 2) << c.name;
    // The 27 visible characters are centred from offset 26; the leading \x07 only sets the colour
    // checked below and takes up no column.
    EXPECT_EQ(row(22), std::string(26, ' ') + "Valdidate templates packed!") << c.name;
    EXPECT_EQ(colourAt(27, 22), 7) << c.name;
    EXPECT_EQ(row(23), std::string(27, ' ') + "Press [ENTER] to continue.") << c.name;
  }
}

TEST_F(TemplateStoreTest, WorkingCopy) {
  for (int i = 0; i < 64; ++i) store.templates[i] = DefaultTemplate();
  std::memcpy(store.templates[7].name, "Gold", 5);
  store.templates[7].level = 50;

  select(store, 7);
  EXPECT_EQ(store.currentIndex, 7);
  EXPECT_EQ(std::memcmp(&store.work, &store.templates[7], 39), 0);
  EXPECT_FALSE(isWorkChanged(store));

  // Every one of the 39 bytes counts, the unaligned ones and the last one too.
  for (int offset = 0; offset < 39; ++offset) {
    auto* bytes = reinterpret_cast<uint8_t*>(&store.work);
    // One bit is flipped and then flipped back, so each pass tests a single differing byte.
    bytes[offset] ^= 0x40;
    EXPECT_TRUE(isWorkChanged(store)) << "byte " << offset;
    bytes[offset] ^= 0x40;
  }
  EXPECT_FALSE(isWorkChanged(store));

  store.work.level = 60;
  store.work.attributes = kTemplateHidden;
  EXPECT_FALSE(isWorkDeleted(store));
  store.work.attributes |= kTemplateDeleted;
  EXPECT_TRUE(isWorkDeleted(store));
  select(store, 7);  // throws the changes away
  EXPECT_EQ(+store.work.level, 50);
  EXPECT_FALSE(isWorkDeleted(store));

  store.work.level = 60;
  storeCurrent(store);
  EXPECT_EQ(+store.templates[7].level, 60);
  EXPECT_FALSE(isWorkChanged(store));
  EXPECT_EQ(+store.templates[8].level, 0) << "only the current slot";

  // Only templates is saved; a change still in work is not.
  store.work.level = 70;
  ASSERT_TRUE(run([&] { saveFile(store); }));
  uint16_t savedLevel = 0;
  // level follows the in-use byte and the 17-byte name, so in record 7 it is at 7 * 39 + 18 = 291.
  // The temporary string lives until the memcpy is done.
  std::memcpy(&savedLevel, readFile("KALDERUS.TPL").data() + 7 * 39 + 18, 2);
  EXPECT_EQ(savedLevel, 60);

  clearSlot(store, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&store.templates[7]), 39), DefaultRecordBytes());
  setBackground(store, 0x07F);
  EXPECT_EQ(store.backgroundSet, 0x07F);
}

class UnwritableTemplateFileTest : public TemplateStoreTest {
 protected:
  // Loads and saves with the system directory given; the log is expected to say each failure
  // with the file and the reason, and the store holds the defaults.
  void loadAndSave(const std::string& systemDir, const std::string& name, bool created, const char* readReason,
                   const char* saveReason) {
    HangGuard guard(name.c_str());
    store = TemplateStore{};
    // A test may call this more than once, and the whole log is compared, so lines from the
    // earlier call must go.
    std::remove(path("bbshost.log").c_str());
    // TemplateFilePath puts the file name straight behind this text, so systemDir must end in a
    // slash.
    std::snprintf(node.vars().config.systemDir, sizeof node.vars().config.systemDir, "%s", systemDir.c_str());
    ASSERT_TRUE(run([&] {
      loadFile(store);
      saveFile(store);
    })) << name;
    const std::string file = systemDir + "KALDERUS.TPL";
    // A missing file gives three lines: loadFile announces the new file, its own save fails, and
    // so does the explicit one. An unreadable file gives two, because loadFile returns before
    // saving.
    const std::string cannotSave = "KALDERUS says: Can't save the validate records " + file + " (" + saveReason + ")";
    // A file that is there but cannot be read is said, and not replaced by the defaults.
    const Lines expected =
        created ? Lines{"KALDERUS says: Creating new validate records (" + file + ")", cannotSave, cannotSave}
                : Lines{"KALDERUS says: Can't read the validate records " + file + " (" + readReason + ")", cannotSave};
    EXPECT_EQ(logLines(), expected) << name;
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&store.templates[i]), 39), DefaultRecordBytes())
          << name << ": record " << i;
  }
};

TEST_F(UnwritableTemplateFileTest, SystemDirectoryIsAFile) {
  writeFile("plain", "not a directory");
  // A path that runs through a plain file counts as a missing template file, so loadFile tries to
  // create it and only the save gives the reason.
  loadAndSave(dir + "plain/", "system directory is a file", true, nullptr, "Not a directory");
  struct stat st {};
  EXPECT_NE(stat(path("plain/KALDERUS.TPL").c_str(), &st), 0) << "nothing was created";
}

// Opening a directory for reading succeeds, and a FIFO's open would wait for its other end:
// neither may pass for a template file, and neither may hold the module up.
TEST_F(UnwritableTemplateFileTest, TemplateFileIsNoRegularFile) {
  struct Case {
    const char* name;
    bool (*make)(const std::string&);
    // The reasons differ for a directory: opening it for reading works and the type check refuses
    // it, while opening it for writing already fails in the system call.
    const char* saveReason;
    bool (*kind)(mode_t);
  } kCases[] = {
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, "Is a directory",
       [](mode_t m) { return S_ISDIR(m); }},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, "not a regular file",
       [](mode_t m) { return S_ISFIFO(m); }},
  };
  for (const Case& c : kCases) {
    // Clears away what the previous case made, directory or FIFO; otherwise mkdir or mkfifo would
    // fail on the existing name.
    rmdir(path("KALDERUS.TPL").c_str());
    std::remove(path("KALDERUS.TPL").c_str());
    ASSERT_TRUE(c.make(path("KALDERUS.TPL"))) << c.name;
    loadAndSave(dir, std::string("KALDERUS.TPL is ") + c.name, false, "not a regular file", c.saveReason);
    struct stat st {};
    // stat doesn't open the file, so it can't block on the FIFO.
    ASSERT_EQ(stat(path("KALDERUS.TPL").c_str(), &st), 0) << c.name;
    EXPECT_TRUE(c.kind(st.st_mode)) << c.name << ": left as it was";
  }
}

TEST_F(UnwritableTemplateFileTest, ReadOnlyDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  mkdir(path("readonly").c_str(), 0555);
  // mkdir's mode is cut down by the umask; chmod sets exactly 0555.
  chmod(path("readonly").c_str(), 0555);
  loadAndSave(dir + "readonly/", "read-only directory", true, nullptr, "Permission denied");
  chmod(path("readonly").c_str(), 0755);
  struct stat st {};
  EXPECT_NE(stat(path("readonly/KALDERUS.TPL").c_str(), &st), 0) << "nothing was created";
}

}  // namespace
