// Typed dates and stored date bytes from arbitrary input, in both date orders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "common/dates.h"
#include "host/host.h"

namespace {

struct Bbs {
  bbshost::ScriptedLine keys;
  bbshost::FakeClock clock{1798000000};
  bbshost::Node node{keys, clock};
  Bbs() { HostBind(node.api()); }
};

Bbs& TheBbs() {
  static Bbs bbs;
  return bbs;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameDate(const PackedDate& a, const PackedDate& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

// The typed text in a buffer of its own length plus terminator (at least 9 bytes), the bytes
// behind the terminator set to filler.
bool Parse(const uint8_t* data, size_t length, char filler, PackedDate& date) {
  std::vector<char> buffer(std::max<size_t>(9, length + 1), filler);
  std::memcpy(buffer.data(), data, length);
  buffer[length] = '\0';
  return ParseDateText(buffer.data(), date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bbs& bbs = TheBbs();
  const PackedDate kUntouched{77, 77, 77};

  for (uint16_t format : {uint16_t{1}, uint16_t{0}}) {
    bbs.node.vars().config.dateFormat = format;

    if (size >= 3) {
      const PackedDate stored{data[0], data[1], data[2]};
      const size_t length = std::strlen(DateText(stored).text);
      Check(length >= 8 && length <= 10);
      if (stored.day < 100 && stored.month < 100) Check(length == 8);
    }

    const size_t length = std::min<size_t>(size, 16);
    PackedDate date = kUntouched;
    PackedDate other = kUntouched;
    const bool ok = Parse(data, length, '0', date);
    // What lies behind the typed text must make no difference.
    Check(Parse(data, length, '9', other) == ok && SameDate(date, other));
    if (!ok) {
      Check(SameDate(date, kUntouched));
      continue;
    }
    Check(date.day >= 1 && date.day <= 31 && date.month >= 1 && date.month <= 12);
    Check(date.year >= 80 && date.year <= 179);

    char text[9];
    const DateString shownText = DateText(date);
    const char* shown = shownText.text;
    Check(std::strlen(shown) == 8);
    std::memcpy(text, shown, sizeof text);
    PackedDate back{};
    Check(ParseDateText(text, back) && SameDate(back, date));
  }
  return 0;
}
