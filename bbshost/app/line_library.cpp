/*
 * Finds a line library in a list of folders, loads it and calls its entry function for the table
 * the listener works with. A failure leaves no handle and one line in error. LoadLineEntries
 * checks the table afterwards and calls RefuseLineLibrary on a mismatch.
 */
#include "bbshost/app/line_library.h"

#include <dlfcn.h>
#include <unistd.h>

namespace bbshost {

LineLibrary LoadLineLibrary(const std::vector<std::string>& folders, const LineLibraryName& name, const char* entryName,
                            std::string& error) {
  std::string path, lookedIn;
  for (std::string folder : folders) {
    // dlopen takes a name with a slash as a path; a bare file name would be searched for in the
    // system's library folders.
    if (folder.empty()) folder = "./";
    if (folder.back() != '/') folder += '/';
    lookedIn += (lookedIn.empty() ? "" : ", ") + folder;
    if (path.empty() && access((folder + name.file).c_str(), F_OK) == 0) path = folder + name.file;
  }
  if (path.empty()) {
    error = std::string(name.serving) + ": " + name.line + " " + name.file + " is missing (looked in " + lookedIn + ")";
    return {};
  }
  // Never closed once taken: the listener and every node it forks serve callers through it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    // dlerror names the file.
    error = std::string(name.serving) + ": cannot load " + name.line + ": " + (why ? std::string(why) : path);
    return {};
  }
  using Entry = const void* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, entryName));
  LineLibrary library{handle, entry ? entry() : nullptr, path};
  if (!library.entries) RefuseLineLibrary(library, path, name, error);
  return library;
}

void RefuseLineLibrary(LineLibrary& library, const std::string& path, const LineLibraryName& name, std::string& error) {
  // path may be library.path itself, so the message is built before the reset below empties it.
  error = std::string(name.serving) + ": " + path + " is not " + name.line +
          " of this bbshost (reinstall it with the program)";
  if (library.handle) dlclose(library.handle);
  library = {};
}

}  // namespace bbshost
