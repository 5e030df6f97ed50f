/*
 * Finds what a listener needs to serve browsers: the entries of the line library and the folder
 * that holds its page. Failure of either search comes back through error, with a null pointer or
 * an empty string as the result.
 */
#include "bbshost/app/web_line_loader.h"

#include <unistd.h>

#include <filesystem>

#include "bbshost/app/line_library.h"
#include "bbshost/node/module_loader.h"

namespace bbshost {

const WebLineEntries* LoadWebLine(std::string& error) { return LoadWebLine(ModuleDirectories(""), error); }

const WebLineEntries* LoadWebLine(const std::vector<std::string>& folders, std::string& error) {
  static constexpr LineLibraryName kName{kWebLineFile, "the browser line", "cannot serve browsers"};
  return LoadLineEntries<WebLineEntries>(folders, kName, kWebLineEntry, kWebLineVersion, sizeof(StreamCaller), error);
}

// For /opt/b/bin this gives /opt/b/share/bbshost/web/ and then /opt/b/bin/web/; an empty
// programDir stands for the current directory.
std::vector<std::string> WebPageDirectories(const std::string& programDir) {
  std::string dir = programDir.empty() ? "./" : programDir;
  if (dir.back() != '/') dir += '/';
  // cmake --install puts the program in bin/ and the page in share/bbshost/web/.
  return {std::filesystem::path(dir + "../share/bbshost/web/").lexically_normal().string(), dir + "web/"};
}

std::string FindWebPage(const std::string& given, std::string& error) {
  std::vector<std::string> folders =
      given.empty() ? WebPageDirectories(ProgramDirectory()) : std::vector<std::string>{given};
  std::string lookedIn;
  // Each folder is a copy, since a given one may lack the final slash that the joined path and the
  // caller rely on.
  for (std::string folder : folders) {
    if (folder.back() != '/') folder += '/';
    if (access((folder + "index.html").c_str(), R_OK) == 0) return folder;
    lookedIn += (lookedIn.empty() ? "" : ", ") + folder;
  }
  error = "cannot serve browsers: the page index.html is missing (looked in " + lookedIn + ")";
  return "";
}

}  // namespace bbshost
