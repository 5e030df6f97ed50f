// What each command that writes the BBS's files is going to write, for the check at its start
// (bbshost/store/writable.h): a command that could not write one of them is refused before it
// begins, with the path, the reason and whose the file is, instead of failing on the way.
#pragma once

#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/store/writable.h"

namespace bbshost {

// A node's, for run and listen: the log, NODES.LCK, the user file with its index and history,
// the directories of nodes first to last, the questionnaire's answers and the message bases.
// Not the modules' own files (the editor's templates): a module says itself what it cannot
// write, and a sysop may keep the templates read-only on purpose.
std::vector<WriteNeed> NodeWrites(const HostConfigFile& config, int first, int last);
// A users command that changes records: the log, the user file, its index and history; and
// the base of message area `area` when it is not 0 (a validation's message).
std::vector<WriteNeed> RecordWrites(const HostConfigFile& config, int area = 0);
// reindex: the user index and the questionnaire indexes.
std::vector<WriteNeed> IndexWrites(const HostConfigFile& config);

// The first of needs that cannot be met, empty when none; written to the log as well when the
// log itself can be written (a service's journal and its log both tell the sysop).
std::string RefusedWrites(const HostConfigFile& config, const std::vector<WriteNeed>& needs);

}  // namespace bbshost
