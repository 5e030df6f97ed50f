#include "bbshost/store/crc32.h"

#include <libdeflate.h>

namespace bbshost {

uint32_t Crc32Register(uint32_t reg, const void* bytes, size_t size) {
  // libdeflate takes and gives the inverted register.
  return libdeflate_crc32(reg ^ 0xFFFFFFFFu, bytes, size) ^ 0xFFFFFFFFu;
}

uint32_t Crc32(std::string_view bytes) { return Crc32Register(kCrc32Start, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu; }

}  // namespace bbshost
