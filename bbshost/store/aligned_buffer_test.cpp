#include "bbshost/store/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using bbshost::AlignedBuffer;

bool OnAPage(const AlignedBuffer& b) { return reinterpret_cast<uintptr_t>(b.data()) % AlignedBuffer::kAlignment == 0; }

// Each size in turn on one buffer, against a vector that is resized alike: the buffer starts on
// a page whatever its size, and a resize keeps the bytes before the smaller of the two sizes,
// growing (moved to new memory) or shrinking.
TEST(AlignedBufferTest, EverySizeStartsOnAPageAndKeepsItsBytes) {
  struct Case {
    const char* name;
    size_t size;
  } kCases[] = {
      {"one byte", 1},
      {"a page less one", AlignedBuffer::kAlignment - 1},
      {"a page", AlignedBuffer::kAlignment},
      {"a page and one", AlignedBuffer::kAlignment + 1},
      {"a read of a thousand user records", 1024 * 978},
      {"smaller again", 10},
      {"grown past what it had", 3 * 1024 * 978},
  };
  AlignedBuffer buffer;
  std::vector<unsigned char> model;
  for (const Case& c : kCases) {
    const size_t kept = std::min(model.size(), c.size);
    buffer.resize(c.size);
    model.resize(c.size);
    ASSERT_EQ(buffer.size(), c.size) << c.name;
    EXPECT_GE(buffer.capacity(), c.size) << c.name;
    EXPECT_TRUE(OnAPage(buffer)) << c.name;
    EXPECT_EQ(std::memcmp(buffer.data(), model.data(), kept), 0) << c.name;
    for (size_t i = 0; i < c.size; ++i) buffer.data()[i] = model[i] = static_cast<unsigned char>(i * 7 + c.size);
  }
}

// A copy has bytes of its own, on a page of its own; a move takes them, and leaves the buffer
// moved from empty or with the other's.
TEST(AlignedBufferTest, CopiesAndMovesKeepTheBytesOnAPage) {
  AlignedBuffer a(5000);
  for (size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<unsigned char>(i);
  AlignedBuffer copy(a);
  ASSERT_EQ(copy.size(), a.size());
  EXPECT_TRUE(OnAPage(copy));
  EXPECT_NE(copy.data(), a.data());
  EXPECT_EQ(std::memcmp(copy.data(), a.data(), a.size()), 0);
  copy.data()[0] = 0xFF;
  EXPECT_EQ(a.data()[0], 0);

  AlignedBuffer assigned(10);
  assigned = a;
  ASSERT_EQ(assigned.size(), a.size());
  EXPECT_TRUE(OnAPage(assigned));
  EXPECT_EQ(std::memcmp(assigned.data(), a.data(), a.size()), 0);

  const unsigned char* bytes = a.data();
  AlignedBuffer moved(std::move(a));
  EXPECT_EQ(moved.data(), bytes);
  EXPECT_EQ(moved.size(), 5000u);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is part of the type
}

}  // namespace
