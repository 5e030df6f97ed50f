// The user history as any bytes: two records and a writer's text make a line that reads back
// to the same writer, record number and record, and says whether the password changed; any bytes read as a line are
// refused or give an entry whose old values are the record's own and whose line is printable ASCII.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bbshost/store/user_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bbshost::UserHistoryEntry entry;
  if (bbshost::ParseUserHistoryLine(bytes, entry)) {
    for (char c : bytes)
      if (c < 0x20 || c > 0x7E) std::abort();
    const auto* before = reinterpret_cast<const unsigned char*>(&entry.before);
    for (const auto& change : entry.changes)
      if (std::memcmp(before + change.field->offset, change.oldBytes.data(), change.field->size) != 0) std::abort();
  }
  if (size < 2 * USER_RECORD_SIZE + 4) return 0;
  UserRecord was, now;
  std::memcpy(&was, data, sizeof was);
  std::memcpy(&now, data + USER_RECORD_SIZE, sizeof now);
  int record;
  std::memcpy(&record, data + 2 * USER_RECORD_SIZE, sizeof record);
  if (record < 0) record = -(record + 1);
  if (record == INT32_MAX) record = 0;
  const std::string who(bytes.substr(2 * USER_RECORD_SIZE + 4));
  const bool added = (data[0] & 1) != 0;
  const std::string line = bbshost::UserHistoryLine(1798000000, 7, who, record, added ? nullptr : &was, now);
  if (line.empty()) {
    if (added || std::memcmp(&was, &now, sizeof was) != 0) std::abort();
    return 0;
  }
  if (line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
  if (!bbshost::ParseUserHistoryLine(std::string_view(line).substr(0, line.size() - 1), entry)) std::abort();
  // The history keeps records without their passwords.
  const UserRecord after = entry.after(), keptNow = bbshost::WithoutPassword(now),
                   keptWas = bbshost::WithoutPassword(was);
  if (entry.who != who || entry.recordNumber != record || entry.node != 7 || entry.added != added ||
      std::memcmp(&after, &keptNow, sizeof keptNow) != 0 ||
      (!added && std::memcmp(&entry.before, &keptWas, sizeof keptWas) != 0) ||
      entry.passwordChanged != (!added && std::memcmp(was.password, now.password, sizeof now.password) != 0))
    std::abort();
  return 0;
}
