// The browser line, web_line.so, loaded by a listener given an HTTP port and by no other
// bbshost process; found as the SSH line is (line_library.h). The page it serves is the
// program's too: web/ beside the program in the build tree, share/bbshost/web/ of the
// install otherwise.
#pragma once

#include <string>
#include <vector>

#include "bbshost/line/web_caller.h"

namespace bbshost {

inline constexpr char kWebLineFile[] = "web_line.so";

const WebLineEntries* LoadWebLine(std::string& error);
const WebLineEntries* LoadWebLine(const std::vector<std::string>& folders, std::string& error);

// The folders the page is looked for in, the first that holds index.html first: share/bbshost/web
// beside the program's bin directory, then web/ in the program's own directory.
std::vector<std::string> WebPageDirectories(const std::string& programDir);
// The page's folder, ending in '/'; empty, with error saying where it was looked for, when
// none holds index.html. given: a folder named on the command line, the only one then.
std::string FindWebPage(const std::string& given, std::string& error);

}  // namespace bbshost
