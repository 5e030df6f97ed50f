/*
 * Maps a log level or the masked AVATAR bits to string literals; a level of 4 or more gives
 * nullptr, which callers must check before printing.
 */
#include "record_names.h"

#include "host/user_record.h"

const char* LogLevelName(uint16_t logLevel) {
  static const char* const kNames[] = {"FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"};
  return logLevel < 4 ? kNames[logLevel] : nullptr;
}

const char* AvatarModeName(uint32_t attributes) {
  switch (attributes & USER_ATTR_AVATAR_MODE) {
    case USER_AVATAR_NONE: return "None";
    case USER_AVATAR_AVT0: return "Avatar";
    case USER_AVATAR_AVT0PLUS: return "Avt/0+";
    default: return "Unknown";
  }
}
