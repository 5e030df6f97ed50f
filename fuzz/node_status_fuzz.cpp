// A node's status record as any bytes: what is read as a record writes back as a record of
// fifteen lines with no control byte in it, which reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bbshost/store/node_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bbshost::NodeStatus status;
  if (!bbshost::ParseNodeStatus(std::string_view(reinterpret_cast<const char*>(data), size), status)) return 0;
  const std::string text = bbshost::NodeStatusText(status);
  size_t lines = 0;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n')
      ++lines;
    else if (byte < 0x20 || byte == 0x7F)
      std::abort();
  }
  if (lines != 15 || text.back() != '\n') std::abort();
  bbshost::NodeStatus again;
  if (!bbshost::ParseNodeStatus(text, again) || bbshost::NodeStatusText(again) != text) std::abort();
  return 0;
}
