#pragma once

// Both modules' version, shown on the title screen and in the tear line of posted messages.
inline constexpr char kVersionText[] = "1.30B-WRLD3";
