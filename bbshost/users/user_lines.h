// One line per user, as list, find and duplicates write them: the table of 80 columns, CSV
// and the members of a user's JSON object, whose columns are fields of the host's table.
#pragma once

#include <string>

#include "bbshost/app/host_config.h"
#include "bbshost/users/records.h"

namespace bbshost::users {

inline constexpr size_t kNameWidth = 22, kCityWidth = 14, kFlagsWidth = 19;
// "record,name,alias,...,deleted": the columns of a user's CSV line, as of its JSON object.
const std::string& CsvHeader();
std::string TableHeader(bool withSimilarity);
// similarity < 0: a list line.
std::string TableLine(const Record& r, int similarity, const HostConfigFile& c);
// The same line at the end of out; utf8 as for GlyphText (LocaleIsUtf8 for the terminal).
void AppendTableLine(std::string& out, int number, const UserRecord& u, int similarity, bool dayFirst, bool utf8);
std::string CsvLine(const Record& r);
// The same line and a line break at the end of out.
void AppendCsvLine(std::string& out, int number, const UserRecord& u);
// The members of a user's json object, without the braces.
std::string JsonUser(const Record& r);

}  // namespace bbshost::users
