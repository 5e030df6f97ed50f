/*
 * Builds and parses the console socket's frames. A receiver feeds bytes as they come and calls
 * FrameReader::next until it says false; a half-received frame stays buffered for a later call.
 * ClientSends and OpensConnection hold the rules on which types a client may use, and when.
 */
#include "bbshost/line/console_link.h"

namespace bbshost {

void AppendFrame(std::string& out, LinkType type, std::string_view payload) {
  if (payload.size() > 0xFFFF) payload = payload.substr(0, 0xFFFF);
  out += static_cast<char>(type);
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>(payload.size() >> 8);
  out.append(payload);
}

bool FrameReader::next(LinkType& type, std::string& payload) {
  if (bad_ || buffer_.size() < kLinkHeader) return false;
  // The casts to uint8_t stop bytes from 0x80 up turning negative: 0x2C, 0x01 give 44 + 256 = 300.
  const size_t length = static_cast<uint8_t>(buffer_[1]) | static_cast<size_t>(static_cast<uint8_t>(buffer_[2])) << 8;
  if (length > maxPayload_) {
    bad_ = true;
    buffer_.clear();
    return false;
  }
  if (buffer_.size() < kLinkHeader + length) return false;
  type = static_cast<LinkType>(buffer_[0]);
  payload.assign(buffer_, kLinkHeader, length);
  buffer_.erase(0, kLinkHeader + length);
  return true;
}

bool ClientSends(LinkType type) {
  switch (type) {
    case LinkType::Attach:
    case LinkType::Key:
    case LinkType::Detach:
    case LinkType::Kick:
    case LinkType::Broadcast: return true;
    default: return false;
  }
}

bool OpensConnection(LinkType type) {
  return type == LinkType::Attach || type == LinkType::Kick || type == LinkType::Broadcast;
}

}  // namespace bbshost
