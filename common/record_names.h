// Words the screens show for a user's log level and AVATAR mode.
#pragma once

#include <cstdint>

// "FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"; nullptr for a level the host should not have.
const char* LogLevelName(uint16_t logLevel);
// "None", "Avatar", "Avt/0+", "Unknown" for the AVATAR bits of attributes.
const char* AvatarModeName(uint32_t attributes);
