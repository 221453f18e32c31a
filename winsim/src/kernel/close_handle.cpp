// CloseHandle: drops one kernel object handle. The object lives on while
// other handles (or a thread waiting on it) still refer to it. Handles that
// name no kernel object (a heap, a device-information list, ...) are refused
// and stay open: their own calls release them.
#include "handles.h"

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  std::shared_ptr<winsim::Object> named = winsim::LookupHandle(object);
  if (!named || !named->IsKernelHandle() || !winsim::RemoveHandle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
