// Caller input as any bytes, in pieces at any pace: every key must be a byte or a key the
// editors know, nothing may stay held once the time-out has passed, and within the time-out
// the way the bytes were cut into reads must not matter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbshost/line/input_decoder.h"
#include "bbshost/line/keys.h"

namespace {

bool KnownKey(int key) {
  if (key >= 1 && key <= 0xFF) return true;
  if (key == bbshost::kKeyDel) return true;
  return key >= bbshost::kKeyF1 && key <= bbshost::kKeyF10 && (key & 0xFF) == 0;
}

void Drain(bbshost::InputDecoder& decoder, int64_t now, std::vector<int>& keys) {
  while (int key = decoder.nextKey(now)) {
    if (!KnownKey(key)) __builtin_trap();
    keys.push_back(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  ++data, --size;

  // Each piece: a control byte (length 1-16, then 0-15 steps of 40 ms before it), then bytes.
  bbshost::InputDecoder paced(utf8);
  std::vector<int> pacedKeys;
  int64_t now = 0;
  for (size_t i = 0; i < size;) {
    const uint8_t control = data[i++];
    const size_t length = (control & 0x0F) + 1u;
    now += (control >> 4) * 40;
    const size_t take = length < size - i ? length : size - i;
    paced.feed(data + i, take, now);
    i += take;
    Drain(paced, now, pacedKeys);
  }
  Drain(paced, now + bbshost::InputDecoder::kEscTimeoutMs, pacedKeys);
  if (paced.dueAt() != -1) __builtin_trap();

  // All at once against one byte per read at the same moment: the same keys.
  bbshost::InputDecoder whole(utf8), bytewise(utf8);
  std::vector<int> wholeKeys, bytewiseKeys;
  whole.feed(data, size, 0);
  for (size_t i = 0; i < size; ++i) bytewise.feed(data + i, 1, 0);
  Drain(whole, bbshost::InputDecoder::kEscTimeoutMs, wholeKeys);
  Drain(bytewise, bbshost::InputDecoder::kEscTimeoutMs, bytewiseKeys);
  if (wholeKeys != bytewiseKeys) __builtin_trap();
  return 0;
}
