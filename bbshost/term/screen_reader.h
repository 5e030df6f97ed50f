// Text screens' bytes into the screen model: the SAUCE record cut off, ANSI or AVATAR codes
// interpreted. The file reading and the choice of file are the node's (bbshost/node/text_screens.h).
#pragma once

#include <functional>
#include <string_view>

#include "bbshost/term/screen.h"

namespace bbshost {

// The screen's content without a SAUCE record, its comment block and the end-of-file byte
// before them. Cut at the offsets the record implies, never at the first 0x1A: an AVATAR
// command may carry 0x1A as an argument.
std::string_view StripSauce(std::string_view file);

// Interpreters into the model; both stop at a truncated sequence and at a bare 0x1A (DOS's end
// of text). stop, when given, is asked after each line feed and now and then during long
// repeats, and ends the display when true. false when the file asked for more work (cells
// drawn, filled or scrolled) than any screen needs and was shown only in part.
// ANSI: CP437 glyphs, CR, LF, BS, TAB, FF, and ESC[ sequences (SGR, CUP/HVP, CUU/CUD/CUF/CUB,
// ED, EL, save and restore of the cursor; anything else swallowed).
bool ShowAnsi(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop = {});
// AVATAR: AVT/0 (^L, ^Y, ^V^A..^V^H) and AVT/0+ (^V^I..^V^N, ^V^Y); ESC[ as in ShowAnsi.
bool ShowAvatar(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop = {});

}  // namespace bbshost
