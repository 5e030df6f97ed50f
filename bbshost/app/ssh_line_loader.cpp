#include "bbshost/app/ssh_line_loader.h"

#include "bbshost/app/line_library.h"
#include "bbshost/node/module_loader.h"

namespace bbshost {

const SshLineEntries* LoadSshLine(std::string& error) { return LoadSshLine(ModuleDirectories(""), error); }

const SshLineEntries* LoadSshLine(const std::vector<std::string>& folders, std::string& error) {
  static constexpr LineLibraryName kName{kSshLineFile, "the SSH line", "cannot serve SSH callers"};
  LineLibrary library = LoadLineLibrary(folders, kName, kSshLineEntry, error);
  const auto* entries = static_cast<const SshLineEntries*>(library.entries);
  if (entries && (entries->version != kSshLineVersion || entries->streamCallerSize != sizeof(StreamCaller))) {
    RefuseLineLibrary(library, library.path, kName, error);
    return nullptr;
  }
  return entries;
}

}  // namespace bbshost
