// The host's one CRC-32: the published one of zip and PNG (reflected polynomial 0xEDB88320,
// from 0xFFFFFFFF), through libdeflate, which folds 16 bytes a step with the processor's
// carry-less multiply where it has one (a history line's CRC is a quarter of zlib's time). The user history's lines
// end in it; JAM bases and the user index keep its register without the final inversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bbshost {

// The CRC-32 of bytes, inverted at the end as zip's is ("123456789" gives 0xCBF43926).
uint32_t Crc32(std::string_view bytes);

// The register after bytes, from reg, without the final inversion: chained, the register of
// the bytes one after the other. kCrc32Start is the register before the first byte.
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
uint32_t Crc32Register(uint32_t reg, const void* bytes, size_t size);

}  // namespace bbshost
