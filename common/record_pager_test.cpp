/*
 * Puts single key presses through PageKey from a table and checks three results for each: whether
 * the key was claimed, where the index ended and how many times the bell rang.
 */
#include "common/record_pager.h"

#include "tests/harness.h"

namespace {

class RecordPagerTest : public ModuleTest {};

TEST_F(RecordPagerTest, PagingKeysMoveWithinTheRecordsAndSignalAtTheEnds) {
  // A last of -1 stands for no records. The row with first 1 and last 0 pins that "1" goes to last
  // even when that lies below first, since PageKey compares at with last alone there.
  struct Case {
    const char* name;
    int key;
    int at, first, last, step;
    bool paging;  // PageKey's result
    int to;
    int bells;
  } kCases[] = {
      {"4 one back", '4', 5, 0, 9, 10, true, 4, 0},
      {"8 one back", '8', 5, 0, 9, 10, true, 4, 0},
      {"8 at the first signals", '8', 0, 0, 9, 10, true, 0, 1},
      {"6 one on", '6', 5, 0, 9, 10, true, 6, 0},
      {"2 one on", '2', 5, 0, 9, 10, true, 6, 0},
      {"2 at the last signals", '2', 9, 0, 9, 10, true, 9, 1},
      {"7 to the first", '7', 5, 0, 9, 10, true, 0, 0},
      {"7 at the first signals", '7', 0, 0, 9, 10, true, 0, 1},
      {"1 to the last", '1', 5, 0, 9, 10, true, 9, 0},
      {"1 at the last signals", '1', 9, 0, 9, 10, true, 9, 1},
      {"1 with no records signals", '1', 1, 1, -1, 16, true, 1, 1},
      {"1 to a last below the first", '1', 1, 1, 0, 16, true, 0, 0},
      {"9 a step back", '9', 25, 0, 63, 16, true, 9, 0},
      {"9 stops at the first, silently", '9', 5, 0, 63, 16, true, 0, 0},
      {"9 stops at a first above 0", '9', 5, 1, 63, 16, true, 1, 0},
      {"3 a step on", '3', 5, 0, 63, 16, true, 21, 0},
      {"3 stops at the last, silently", '3', 60, 0, 63, 16, true, 63, 0},
      {"3 with no records stays", '3', 0, 0, -1, 16, true, 0, 0},
      {"any other key is no paging key", 'Q', 5, 0, 9, 10, false, 5, 0},
      {"nor is a letter", 'A', 5, 0, 9, 10, false, 5, 0},
  };
  for (const auto& c : kCases) {
    // The node's count runs on from case to case, so each case is judged by the difference.
    const int bells = node.bells();
    int at = c.at;
    bool paging = false;
    // at and paging are captured by reference, which brings the results out of the lambda.
    ASSERT_TRUE(run([&] { paging = PageKey(c.key, at, c.first, c.last, c.step); })) << c.name;
    EXPECT_EQ(paging, c.paging) << c.name;
    EXPECT_EQ(at, c.to) << c.name;
    EXPECT_EQ(node.bells() - bells, c.bells) << c.name;
  }
}

}  // namespace
