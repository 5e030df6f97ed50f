#include "bbshost/store/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace bbshost {

uint32_t Crc32Register(uint32_t reg, const void* bytes, size_t size) {
  // zlib takes and gives the inverted register; its length is a uInt.
  uLong crc = reg ^ 0xFFFFFFFFu;
  const auto* p = static_cast<const Bytef*>(bytes);
  while (size > 0) {
    const size_t step = std::min<size_t>(size, UINT_MAX);
    crc = crc32(crc, p, static_cast<uInt>(step));
    p += step;
    size -= step;
  }
  return static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
}

uint32_t Crc32(std::string_view bytes) { return Crc32Register(kCrc32Start, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu; }

}  // namespace bbshost
