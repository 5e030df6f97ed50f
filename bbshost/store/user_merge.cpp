/*
 * Three-way merge of user records over their raw bytes, driven by the field table; the fields it
 * returns as conflicts can go straight to the function that joins their names into text.
 */
#include "bbshost/store/user_merge.h"

#include <cstdio>
#include <cstring>

namespace bbshost {

std::vector<const UserField*> MergeUserRecord(const UserRecord& baseline, const UserRecord& mine, UserRecord& inFile) {
  const auto* base = reinterpret_cast<const unsigned char*>(&baseline);
  const auto* ours = reinterpret_cast<const unsigned char*>(&mine);
  auto* file = reinterpret_cast<unsigned char*>(&inFile);
  std::vector<const UserField*> conflicts;
  for (const UserField& f : UserFields()) {
    const unsigned char *b = base + f.offset, *o = ours + f.offset;
    unsigned char* t = file + f.offset;
    // A field this node left alone keeps the file's value, even one changed there meanwhile.
    if (std::memcmp(b, o, f.size) == 0) continue;
    bool conflict = false;
    if (f.kind == UserField::kWhole) {
      // Compared before the copy below overwrites the file's value; both sides having made the
      // same change is no conflict.
      conflict = std::memcmp(b, t, f.size) != 0 && std::memcmp(o, t, f.size) != 0;
      std::memcpy(t, o, f.size);
    } else {
      // A bit (or byte) this node changed is its own; one the file changed otherwise stays.
      for (size_t i = 0; i < f.size; ++i) {
        const unsigned char mask =
            f.kind == UserField::kBits ? static_cast<unsigned char>(b[i] ^ o[i]) : (b[i] != o[i] ? 0xFF : 0x00);
        if ((b[i] ^ t[i]) & (o[i] ^ t[i]) & mask) conflict = true;
        // With kBits, base 0x01, ours 0x03 and file 0x05 give mask 0x02 and result 0x07: both
        // changes survive.
        t[i] = static_cast<unsigned char>((t[i] & ~mask) | (o[i] & mask));
      }
    }
    if (conflict) conflicts.push_back(&f);
  }
  return conflicts;
}

std::string FieldNames(const std::vector<const UserField*>& fields) {
  std::string text;
  for (const UserField* f : fields) {
    if (!text.empty()) text += ", ";
    if (f->kind == UserField::kBytes) {
      char range[48];
      // The end is inclusive: offset 0x010 with size 4 prints "bytes 0x010-0x013".
      std::snprintf(range, sizeof range, "bytes 0x%03zX-0x%03zX", f->offset, f->offset + f->size - 1);
      text += range;
    } else {
      text += f->name;
    }
  }
  return text;
}

}  // namespace bbshost
