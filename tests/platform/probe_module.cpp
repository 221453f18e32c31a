// A small module for the loading tests: an export of its own, and a thread
// routine that unloads the module it runs from.
#include "platform/win32.h"

#ifdef _WIN32
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

PROBE_EXPORT int probe_answer(void) { return 42; }

// Thread routine: `module` is this module's handle, which the thread frees
// on its way out, so the thread must never return into this code.
PROBE_EXPORT DWORD WINAPI probe_unload_self(LPVOID module) {
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 77);
  return 0;
}

}  // extern "C"
