// The DLL's entry routine does nothing: the queue and the device object are
// static objects that the C++ runtime builds before any export can run and
// destroys at unload.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
