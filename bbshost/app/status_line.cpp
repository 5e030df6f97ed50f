#include "bbshost/app/status_line.h"

#include <algorithm>
#include <cstdio>

namespace bbshost {

namespace {
constexpr size_t kNameColumn = 25;    // the name's column before the level: most names fit it
constexpr size_t kLongestName = 35;   // a user record's
constexpr size_t kShortestName = 10;  // a name cut shorter is left out instead

std::string After(const std::string& text) { return text.empty() ? "" : "  " + text; }
}  // namespace

std::string StatusLineText(const StatusFields& fields, int width) {
  const size_t columns = static_cast<size_t>(std::max(width, 0));
  const std::string head = " Node " + std::to_string(fields.node);
  const std::string name = fields.name.substr(0, kLongestName);
  const std::string message = After(fields.message);
  const size_t needed = std::min(name.size(), kShortestName);
  // Whether the name fits in columns less used, and with how many of its characters.
  auto room = [&](size_t used, size_t& left) {
    if (used > columns) return false;
    left = columns - used;
    return left >= needed;
  };
  size_t left = 0;
  if (!fields.stats.empty() && room(head.size() + 2 + 1 + fields.stats.size() + message.size(), left)) {
    std::string column = name.substr(0, left);
    column.resize(std::max(column.size(), std::min(left, kNameColumn)), ' ');
    return head + "  " + column + " " + fields.stats + message;
  }
  if (!fields.stats.empty() && head.size() + 2 + fields.stats.size() + message.size() <= columns)
    return head + "  " + fields.stats + message;
  if (!name.empty() && room(head.size() + 2 + message.size(), left))
    return head + "  " + name.substr(0, left) + message;
  if (head.size() + message.size() <= columns) return head + message;
  // The message alone, cut only when even that is too long.
  if (fields.message.size() < columns) return " " + fields.message;
  return fields.message.substr(0, columns);
}

std::string StatusStats(unsigned level, int minutesLeft) {
  char left[16];
  if (minutesLeft < 0)
    std::snprintf(left, sizeof left, "no limit");
  else
    std::snprintf(left, sizeof left, "%3d min", minutesLeft);
  char text[48];
  std::snprintf(text, sizeof text, "Level %-5u Left %s", level, left);
  return text;
}

const char* KeyPageText(int page) {
  return page == 1 ? " F1 more  Alt-V validate  Alt-C chat  Alt-E edit  Alt-S sysop"
                   : " F1 status  Alt-L lock  \x18\x19 time  \x1B\x1A level";
}

}  // namespace bbshost
