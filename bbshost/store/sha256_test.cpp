/*
 * Hashes fixed inputs and compares each digest, turned into 64 lowercase hex digits, with the
 * expected text.
 */
#include "bbshost/store/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bbshost {
namespace {

std::string Hex(const Sha256Digest& d) {
  std::string text;
  char two[3];
  for (uint8_t b : d) {
    // Padded to two digits: 0x0a must give "0a", or the text would come out short.
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

TEST(Sha256, KnownDigests) {
  // The published test vectors, with lengths on both sides of the one-block and two-block tails.
  const struct Case {
    const char* name;
    // Padding adds at least 1 + 8 bytes: 56 + 9 = 65 passes 64, so the 56-byte input takes a
    // second block, as the 64-byte one does.
    std::string input;
    const char* digest;
  } kCases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"one block exactly", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  // EXPECT, not ASSERT: a failing case is named and the rest still run.
  for (const Case& c : kCases) EXPECT_EQ(Hex(Sha256(c.input)), c.digest) << c.name;
}

}  // namespace
}  // namespace bbshost
