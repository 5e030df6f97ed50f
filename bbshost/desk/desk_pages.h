// What the sysop's desk shows and does, a page function a route: the validation queue and a
// user's page, with the forms that change a record through the users commands' own code (one
// merged write under the record's lock, the index in step, a history line naming the sysop on
// the web desk).
#pragma once

#include <string>
#include <vector>

#include "bbshost/desk/desk_server.h"
#include "bbshost/line/web_request.h"

namespace bbshost {

// The routes of these pages: GET /desk/queue, GET /desk/user (?user=N, or ?find=TEXT), POST
// /desk/user/set, /desk/user/delete, /desk/user/revert.
std::vector<DeskRoute> DeskPageRoutes();

// Who the history names for a change made on the desk: "sysop NAME on the web desk".
std::string DeskWriter(const std::string& sysopName);

}  // namespace bbshost
