// `bbshost demo DIR`: a complete small BBS to try the node and the modules on.
#pragma once

#include <string>

namespace bbshost {

inline constexpr char kDemoSysopName[] = "Sam Sysop";
inline constexpr char kDemoSysopPassword[] = "demo";
// Record 1: a caller who registered today and waits to be validated.
inline constexpr char kDemoNewUserName[] = "Nina Newcomer";

// false with error set when DIR already holds a BBS or cannot be written.
bool WriteDemoSystem(const std::string& dir, std::string& error, unsigned seed = 1995);

// Rebuilds UsersIdx.Bbs and the index of every questionnaire answer file. false with error set
// when DIR holds no BBS.
bool Reindex(const std::string& dir, std::string& report, std::string& error);

}  // namespace bbshost
