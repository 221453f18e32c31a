// The test's focused application on Windows: a visible top-level window on a
// thread of its own, in the foreground with the keyboard focus, that keeps
// the characters its message loop receives (TranslateMessage's WM_CHAR), so
// that winsim_focused_text can tell what reached the application and what a
// low-level hook swallowed.
#pragma once

#include <string>

namespace torva::wine {

// Starts the application the first time (its thread and window live as long
// as the process, as the system's own services do), brings it back to the
// foreground if another window took it, and forgets the text it received.
void ResetFocusedApplication();

// Brings the application to the foreground if another window took it, so
// that the keys typed next reach it.
void FocusApplication();

// The text received since the last reset, Enter as '\n'. Empty when the
// application could not be started.
std::string FocusedText();

// Whether the application runs (its window exists and has the focus).
bool FocusedApplicationRuns();

}  // namespace torva::wine
