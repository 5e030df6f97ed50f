#include "bbshost/store/record_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/store/user_index_file.h"
#include "tests/harness.h"

namespace {

class RecordFileTest : public ModuleTest {};

// The file is read a few KiB at a time: records before, at and past the end of one read, and a
// cut record at the end of the file, come out once each, in order, the cut one not at all;
// readAll and scan agree, and a scan stopped by its visitor stops there.
TEST_F(RecordFileTest, EveryWholeRecordOnceAcrossTheReads) {
  constexpr int kPerRead = static_cast<int>(8192 / sizeof(UserIndexEntry));
  struct Case {
    const char* name;
    int records;
    int limit;
    int stopAt;  // the number whose visit says stop; -1 never
  } kCases[] = {
      {"none", 0, 100, -1},
      {"one", 1, 100, -1},
      {"a read less one", kPerRead - 1, 1 << 20, -1},
      {"one read", kPerRead, 1 << 20, -1},
      {"a read and one", kPerRead + 1, 1 << 20, -1},
      {"two reads and some", 2 * kPerRead + 5, 1 << 20, -1},
      {"cut at the limit inside a read", 2 * kPerRead + 5, kPerRead + 3, -1},
      {"cut at the limit on a read's end", 2 * kPerRead + 5, kPerRead, -1},
      {"stopped in the second read", 2 * kPerRead + 5, 1 << 20, kPerRead + 1},
  };
  for (const Case& c : kCases) {
    std::string bytes;
    for (int i = 0; i < c.records; ++i) {
      const UserIndexEntry e{static_cast<uint32_t>(i), ~static_cast<uint32_t>(i)};
      bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    writeFile("records", bytes + "cut");
    const bbshost::RecordFile<UserIndexEntry> file(path("records"));
    const int expected = std::min(c.records, c.limit);
    if (c.stopAt < 0) {
      std::vector<UserIndexEntry> all;
      ASSERT_EQ(file.readAll(c.limit, all), 0) << c.name;
      ASSERT_EQ(all.size(), static_cast<size_t>(expected)) << c.name;
      for (int i = 0; i < expected; ++i) {
        EXPECT_EQ(all[static_cast<size_t>(i)].nameCrc, static_cast<uint32_t>(i)) << c.name << ", record " << i;
        EXPECT_EQ(all[static_cast<size_t>(i)].aliasCrc, ~static_cast<uint32_t>(i)) << c.name << ", record " << i;
      }
    }
    int next = 0;
    ASSERT_EQ(file.scan(c.limit,
                        [&](int number, const UserIndexEntry& e) {
                          EXPECT_EQ(number, next) << c.name;
                          EXPECT_EQ(e.nameCrc, static_cast<uint32_t>(number)) << c.name;
                          ++next;
                          return number != c.stopAt;
                        }),
              0)
        << c.name;
    EXPECT_EQ(next, c.stopAt < 0 ? expected : c.stopAt + 1) << c.name;
  }
}

}  // namespace
