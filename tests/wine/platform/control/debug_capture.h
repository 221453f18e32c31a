// winsim_debug_output on Windows: OutputDebugStringA raises the debug-print
// exception (DBG_PRINTEXCEPTION_C, the text in its arguments) for a
// debugger to catch; a vectored exception handler of the process sees it
// first, keeps the text and lets the call return, on Windows and under Wine
// alike. So the capture sees every thread's output from the moment it is
// installed: the first call of the control API (a test's winsim_reset).
// No debugger sees the text meanwhile (none is attached to a test).
#pragma once

namespace torva::wine {

// Installs the handler once; later calls do nothing.
void InstallDebugCapture();

void ClearDebugCapture();

}  // namespace torva::wine
