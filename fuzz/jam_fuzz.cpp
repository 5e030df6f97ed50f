// A JAM base of any bytes: the first input bytes say how the rest splits into .JHR, .JDX and
// .JDT. Listing and reading must stay inside the files and keep every text within its caps;
// posting to a damaged base either refuses or gives the number the index implies.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbshost/store/jam.h"
#include "tests/scratch_bbs.h"

namespace {
void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The directory goes with the process: a static's destructor runs when libFuzzer exits.
  static const ScratchDir scratch("jam-fuzz");
  static const std::string base = scratch.path + "/AREA";
  if (size < 4) return 0;
  size_t jhrSize = (data[0] | data[1] << 8) % (size - 4 + 1);
  size_t rest = size - 4 - jhrSize;
  size_t jdxSize = data[2] % (rest + 1);
  bool withHeader = data[3] & 1;  // most inputs lack a valid base header; give many one
  const uint8_t* p = data + 4;

  std::string jhr(reinterpret_cast<const char*>(p), jhrSize);
  if (withHeader) {
    if (jhr.size() < sizeof(bbshost::JamBaseHeader)) jhr.resize(sizeof(bbshost::JamBaseHeader), '\0');
    std::memcpy(jhr.data(), "JAM\0", 4);
  }
  Write(base + ".JHR", reinterpret_cast<const uint8_t*>(jhr.data()), jhr.size());
  Write(base + ".JDX", p + jhrSize, jdxSize);
  Write(base + ".JDT", p + jhrSize + jdxSize, rest - jdxSize);

  bbshost::JamReader reader(base);
  if (reader.open()) {
    bbshost::JamMessage m;
    uint32_t first = reader.header().baseMsgNum;
    for (uint32_t k = 0; k <= reader.count() && k < 512; ++k) {
      if (reader.read(first + k, m)) {
        if (m.text.size() > bbshost::JamReader::kMaxText) __builtin_trap();
        if (m.from.size() + m.to.size() + m.subject.size() > bbshost::JamReader::kMaxSubfields) __builtin_trap();
      }
    }
    for (const char* name : {"", "Sysop", "All"})
      for (uint32_t n : reader.messagesTo(name))
        if (n < first || n - first >= reader.count()) __builtin_trap();
  }

  bool wasJam = jhr.size() >= sizeof(bbshost::JamBaseHeader) && std::memcmp(jhr.data(), "JAM\0", 4) == 0;
  uint64_t expected = 0;
  if (wasJam) {
    bbshost::JamBaseHeader header;
    std::memcpy(&header, jhr.data(), sizeof header);
    expected = uint64_t{header.baseMsgNum} + jdxSize / sizeof(bbshost::JamIndexEntry);
  }
  int number = bbshost::JamWriter(base).post({"Sysop", "All", "subject", "text\r", false, 1000});
  if (!wasJam && !jhr.empty() && number != -1) __builtin_trap();
  if (number != -1 && wasJam && static_cast<uint64_t>(number) != expected) __builtin_trap();
  if (number != -1) {
    bbshost::JamReader after(base);
    bbshost::JamMessage m;
    if (!after.open() || !after.read(static_cast<uint32_t>(number), m) || m.text != "text\r") __builtin_trap();
  }
  return 0;
}
