/*
 * Searches the folders in order for the shared library, loads it and calls its one looked-up
 * function to get the table of entry points. The table is handed out only when its version and its
 * size for StreamCaller agree with this build. Otherwise the result is nullptr and a one-line
 * error.
 */
#include "bbshost/app/ssh_line_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "bbshost/node/module_loader.h"

namespace bbshost {

const SshLineEntries* LoadSshLine(std::string& error) { return LoadSshLine(ModuleDirectories(""), error); }

const SshLineEntries* LoadSshLine(const std::vector<std::string>& folders, std::string& error) {
  std::string path, lookedIn;
  for (std::string folder : folders) {
    if (folder.empty()) folder = "./";
    if (folder.back() != '/') folder += '/';
    lookedIn += (lookedIn.empty() ? "" : ", ") + folder;
    if (path.empty() && access((folder + kSshLineFile).c_str(), F_OK) == 0) path = folder + kSshLineFile;
  }
  if (path.empty()) {
    error = std::string("cannot serve SSH callers: the SSH line ") + kSshLineFile + " is missing (looked in " +
            lookedIn + ")";
    return nullptr;
  }
  // Never closed: the listener and every node it forks serve SSH callers through it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the message is fetched once and kept.
    const char* why = dlerror();
    // dlerror names the file.
    error = "cannot serve SSH callers: cannot load the SSH line: " + (why ? std::string(why) : path);
    return nullptr;
  }
  using Entry = const SshLineEntries* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kSshLineEntry));
  const SshLineEntries* entries = entry ? entry() : nullptr;
  // A different StreamCaller size means that the two sides disagree on its layout, even if the
  // version matches.
  if (!entries || entries->version != kSshLineVersion || entries->streamCallerSize != sizeof(StreamCaller)) {
    error = "cannot serve SSH callers: " + path + " is not the SSH line of this bbshost (reinstall it with the program)";
    // entries points into the library, so it must not be used after this.
    dlclose(handle);
    return nullptr;
  }
  return entries;
}

}  // namespace bbshost
