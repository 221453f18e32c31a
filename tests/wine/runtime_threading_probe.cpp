// A module built with the DLLs' own threading calls
// (src/platform/win32/runtime_threading.cpp) and nothing else: it hands one
// key of those calls to the test, which watches the key's destructors run
// when threads leave and when the module goes.
#include <pthread.h>

#include "platform/win32.h"

namespace {
pthread_key_t probeKey = 0;
}  // namespace

extern "C" {

// Creates the module's key with `destructor`; its TLS index, or
// TLS_OUT_OF_INDEXES when that failed.
__declspec(dllexport) DWORD probe_key_create(void (*destructor)(void *)) {
  if (pthread_key_create(&probeKey, destructor) != 0) return TLS_OUT_OF_INDEXES;
  return static_cast<DWORD>(probeKey);
}

// Sets the calling thread's value of the key: 1 when that worked.
__declspec(dllexport) int probe_set(void *value) { return pthread_setspecific(probeKey, value) == 0 ? 1 : 0; }

}  // extern "C"
