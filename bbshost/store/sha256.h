// SHA-256 (FIPS 180-4), for what is kept of a secret: a desk session's token is stored only as
// its hash, so a copy of the session file opens no session.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace bbshost {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);

}  // namespace bbshost
