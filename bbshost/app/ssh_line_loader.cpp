/*
 * Both forms end in LoadLineEntries, which gets the file name, the entry and version constants and
 * the size of StreamCaller; the shorter one only supplies the default folders.
 */
#include "bbshost/app/ssh_line_loader.h"

#include "bbshost/app/line_library.h"
#include "bbshost/node/module_loader.h"

namespace bbshost {

const SshLineEntries* LoadSshLine(std::string& error) { return LoadSshLine(ModuleDirectories(""), error); }

const SshLineEntries* LoadSshLine(const std::vector<std::string>& folders, std::string& error) {
  static constexpr LineLibraryName kName{kSshLineFile, "the SSH line", "cannot serve SSH callers"};
  return LoadLineEntries<SshLineEntries>(folders, kName, kSshLineEntry, kSshLineVersion, sizeof(StreamCaller), error);
}

}  // namespace bbshost
