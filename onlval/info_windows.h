// The validator's information windows on the local console: about, the template summary beside
// the pick list, help, the caller's record and the caller's statistics.
#pragma once

#include "uikit/window.h"

// The long-lived windows: made when the module is loaded, opened and closed by every run.
uikit::Window& AboutWindow();
uikit::Window& SummaryWindow();
uikit::Window& HelpWindow();

// Opens and fills the about window; it stays open.
void ShowAboutWindow();
// A negative index opens the summary window with its labels; 0 to 63 writes that entry's
// values into the open window, each in a fixed width over the values before it.
void ShowTemplateSummary(int index);
// Each opens its window, takes local keys until Esc, closes it and returns.
void ShowHelpWindow();
void ShowUserWindow();
void ShowStatistics();
