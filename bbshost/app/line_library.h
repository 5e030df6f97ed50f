// A line built apart from the program (ssh_line.so, web_line.so), loaded only by a listener
// that serves it. Each is a part of the program, installed with it: found where the program's
// own modules are (ModuleDirectories without a configured folder: lib/bbshost beside the
// program's bin directory, then the program's own directory), never in a BBS's ModuleDir.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bbshost {

struct LineLibrary {
  void* handle = nullptr;
  const void* entries = nullptr;  // what the library's entry function returned
  std::string path;
};

// What a line library is called in the listener's messages.
struct LineLibraryName {
  const char* file;     // "ssh_line.so"
  const char* line;     // "the SSH line"
  const char* serving;  // "cannot serve SSH callers"
};

// Loads the library from the first folder that holds it and calls its entry function. No
// handle, with error set to one line saying why (the folders looked in when none holds it),
// when it cannot be loaded or has no entry.
LineLibrary LoadLineLibrary(const std::vector<std::string>& folders, const LineLibraryName& name, const char* entryName,
                            std::string& error);
// The library at path is not this program's (its entry table says another version): closed,
// and error says so.
void RefuseLineLibrary(LineLibrary& library, const std::string& path, const LineLibraryName& name, std::string& error);

// The entry table of a line library, when its version and its idea of the program's stream
// caller are the program's; otherwise nullptr with error set.
template <class Entries>
const Entries* LoadLineEntries(const std::vector<std::string>& folders, const LineLibraryName& name,
                               const char* entryName, uint32_t version, uint32_t streamCallerSize, std::string& error) {
  LineLibrary library = LoadLineLibrary(folders, name, entryName, error);
  const auto* entries = static_cast<const Entries*>(library.entries);
  if (entries && (entries->version != version || entries->streamCallerSize != streamCallerSize)) {
    RefuseLineLibrary(library, library.path, name, error);
    return nullptr;
  }
  return entries;
}

}  // namespace bbshost
