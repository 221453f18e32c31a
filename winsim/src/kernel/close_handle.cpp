// CloseHandle: drops one handle of any kind. The object lives on while other
// handles (or a thread waiting on it) still refer to it.
#include "handles.h"

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  if (!winsim::RemoveHandle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
