// UsersIdx.Bbs as any bytes: the index takes the whole entries and nothing else, and a search
// over it never returns a record the user file does not have.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "common/settings.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "tests/scratch_bbs.h"

namespace {

constexpr int kUsers = 3;
const char* const kNames[kUsers] = {"Sysop Sam", "Anna Jansen", "Jan Smit"};

// Three users in the file, the first of them the caller.
struct IndexBbs : ScratchBbs {
  IndexBbs() {
    HostVars& v = node.vars();
    std::string users;
    for (const char* name : kNames) {
      UserRecord u;
      std::memset(&u, 0, sizeof u);
      std::snprintf(u.name, sizeof u.name, "%s", name);
      users.append(reinterpret_cast<const char*>(&u), sizeof u);
    }
    std::memcpy(&v.user, users.data(), sizeof v.user);
    v.userRecordNumber = 0;
    write("Users.Bbs", users.data(), users.size());
    node.prepareModuleRun();
    HostBind(node.api());
  }
};

IndexBbs& TheBbs() {
  static IndexBbs bbs;
  return bbs;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IndexBbs& bbs = TheBbs();
  bbs.write("UsersIdx.Bbs", data, size);

  const int count = loadIndex(gUserIndex);
  // No more entries than the user file has records.
  const size_t whole = size / sizeof(IndexEntry);
  Check(count == static_cast<int>(whole < static_cast<size_t>(kUsers) ? whole : static_cast<size_t>(kUsers)));
  Check(gUserIndex.count == count);
  for (int i = 0; i < count; ++i)
    Check(std::memcmp(&gUserIndex.entries[i], data + static_cast<size_t>(i) * sizeof(IndexEntry), sizeof(IndexEntry)) ==
          0);

  // Whatever the entries hold, a hit is a position in the index.
  for (bool alias : {false, true}) {
    for (const char* name : kNames) {
      int found = findInIndex(gUserIndex, alias, name);
      Check(found >= -1 && found < count);
    }
  }
  for (bool aliasAlso : {false, true}) {
    gSettings = Settings{};
    gSettings.SearchAliasAlso = aliasAlso;
    gSearchState = SearchState{};
    UserEditor editor;
    for (const char* name : {"Jan Smit", "Nobody Here"}) {
      bbs.keys.pushText(std::string(name) + "\r");
      int result = searchUsers(editor, true);
      Check(result >= -1 && result < kUsers);
      while (searchUsers(editor, false) != -1) {
      }
    }
  }
  gUserIndex.clear();
  return 0;
}
