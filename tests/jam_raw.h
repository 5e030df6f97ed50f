// A reader of JAM message bases of our own, from the published layout, that shares nothing with
// the product's code: tests read back what the node posted with it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace jam_raw {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Little-endian: the bytes 0x34 0x12 give 0x1234. The casts keep bytes from 0x80 up from turning
// negative, and at() throws past the end of the data.
inline uint32_t U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8;
}

inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// CRC-32 bit by bit over the lower-cased text, without the usual final inversion, so empty text
// gives 0xFFFFFFFF.
inline uint32_t BitwiseCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : text) {
    crc ^= static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)));
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return crc;
}

struct RawMessage {
  uint32_t revision, subfieldLen, timesRead, msgIdCrc, replyCrc, dateWritten, number;
  uint32_t attribute, txtOffset, txtLen, passwordCrc;
  std::string signature, from, to, subject;
};

inline RawMessage ParseRaw(const std::string& jhr, size_t at) {
  RawMessage m{};
  m.signature = jhr.substr(at, 4);
  m.revision = U16(jhr, at + 4);
  m.subfieldLen = U32(jhr, at + 8);
  m.timesRead = U32(jhr, at + 12);
  m.msgIdCrc = U32(jhr, at + 16);
  m.replyCrc = U32(jhr, at + 20);
  m.dateWritten = U32(jhr, at + 36);
  m.number = U32(jhr, at + 48);
  m.attribute = U32(jhr, at + 52);
  m.txtOffset = U32(jhr, at + 60);
  m.txtLen = U32(jhr, at + 64);
  m.passwordCrc = U32(jhr, at + 68);
  // Subfields follow the 76 fixed bytes, each with 8 bytes before its data: a three-byte name
  // takes 11. When an id repeats, the last one wins.
  size_t pos = at + 76, end = pos + m.subfieldLen;
  while (pos + 8 <= end) {
    uint32_t id = U16(jhr, pos), length = U32(jhr, pos + 4);
    std::string data = jhr.substr(pos + 8, length);
    if (id == 2) m.from = data;
    if (id == 3) m.to = data;
    if (id == 6) m.subject = data;
    pos += 8 + length;
  }
  EXPECT_EQ(pos, end) << "subfields do not fill SubfieldLen exactly";
  return m;
}

// Every message of the base in the order of its headers, each with its text from the .JDT.
struct RawPosted {
  RawMessage header;
  std::string text;
};

inline std::vector<RawPosted> ReadBase(const std::string& base) {
  std::vector<RawPosted> all;
  const std::string jhr = Slurp(base + ".JHR");
  const std::string jdt = Slurp(base + ".JDT");
  // A missing file reads as empty and so ends here with no messages. The explicit length 4 keeps
  // the NUL in the signature.
  if (jhr.size() < 1024 || jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) return all;
  size_t at = 1024;
  while (at + 76 <= jhr.size()) {
    RawPosted p{ParseRaw(jhr, at), {}};
    // Added in 64 bits, as a 32-bit sum could wrap and pass the test. Text reaching beyond the
    // .JDT is left empty.
    if (p.header.txtOffset + static_cast<uint64_t>(p.header.txtLen) <= jdt.size())
      p.text = jdt.substr(p.header.txtOffset, p.header.txtLen);
    at += 76 + p.header.subfieldLen;
    all.push_back(p);
  }
  return all;
}

}  // namespace jam_raw
