// The threading calls of the C++ runtime, for the DLLs built here.
//
// The toolchain's exception support (the unwinder's registry of frame
// tables, the emergency pool of exception objects, the per-thread exception
// state) locks and keeps per-thread data through eight POSIX calls. Taken
// from the toolchain's static posix-thread library, they bring along that
// library's start-up code, which takes a TLS slot at every load of the DLL
// and gives each thread it meets a record holding a duplicate of its thread
// handle; neither is ever given back, so a host that loads and unloads the
// connector per transaction runs out of TLS slots (about 1,086 loads) and
// aborts. Defined here over the system's own primitives, the eight calls
// resolve to this file, the library is never linked, and an unload gives
// back everything a load took:
// - mutexes are slim reader/writer locks kept in the pthread_mutex_t word
//   itself (both one pointer wide); the static initialiser's -1 becomes an
//   unlocked lock on first use;
// - once-flags run their routine exactly once, later callers waiting for it;
// - keys are TLS slots, freed when the DLL unloads; each thread's values get
//   their destructors when the thread leaves, and the unloading thread's
//   when the DLL goes (a value of another thread still running then is
//   lost, as the runtime's own would be).
// Only the DLLs link this file: programs keep the toolchain's library.
#include <pthread.h>

#include "platform/win32.h"

namespace {

constexpr pthread_mutex_t kStaticallyInitialised = PTHREAD_MUTEX_INITIALIZER;
static_assert(sizeof(pthread_mutex_t) == sizeof(SRWLOCK), "the lock lives in the mutex word");

SRWLOCK *LockOf(pthread_mutex_t *mutex) {
  auto *word = reinterpret_cast<volatile LONG_PTR *>(mutex);
  if (*word == kStaticallyInitialised) {
    InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile *>(word), nullptr,
                                      reinterpret_cast<PVOID>(kStaticallyInitialised));
  }
  return reinterpret_cast<SRWLOCK *>(mutex);
}

// Keys: the runtime creates one or two; a few spare.
constexpr int kMaxKeys = 8;
struct Key {
  DWORD slot;
  void (*destructor)(void *);
};
SRWLOCK keysLock = SRWLOCK_INIT;
Key keys[kMaxKeys];
int keyCount = 0;

// Runs the destructors of the calling thread's values, as POSIX does at
// thread exit: a destructor may set values again, so a few rounds.
void DestroyThreadValues() {
  for (int round = 0; round < 4; ++round) {
    bool ranOne = false;
    for (int index = 0; index < kMaxKeys; ++index) {
      AcquireSRWLockShared(&keysLock);
      const Key key = index < keyCount ? keys[index] : Key{TLS_OUT_OF_INDEXES, nullptr};
      ReleaseSRWLockShared(&keysLock);
      if (key.slot == TLS_OUT_OF_INDEXES || key.destructor == nullptr) continue;
      void *value = TlsGetValue(key.slot);
      if (value == nullptr) continue;
      TlsSetValue(key.slot, nullptr);
      key.destructor(value);
      ranOne = true;
    }
    if (!ranOne) return;
  }
}

void FreeKeys() {
  AcquireSRWLockExclusive(&keysLock);
  for (int index = 0; index < keyCount; ++index) TlsFree(keys[index].slot);
  keyCount = 0;
  ReleaseSRWLockExclusive(&keysLock);
}

void NTAPI OnThreadEvent(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
  switch (reason) {
    case DLL_THREAD_DETACH:
      DestroyThreadValues();
      break;
    case DLL_PROCESS_DETACH:
      DestroyThreadValues();
      FreeKeys();
      break;
    default:
      break;
  }
}

}  // namespace

// A TLS callback, so the DLL hears of every thread that leaves, whatever its
// DllMain does; the loader calls these in section order.
extern "C" {
extern const PIMAGE_TLS_CALLBACK torvaRuntimeThreadCallback __attribute__((section(".CRT$XLF"))) = &OnThreadEvent;

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t * /*attributes*/) {
  *mutex = 0;  // SRWLOCK_INIT
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t * /*mutex*/) { return 0; }

int pthread_mutex_lock(pthread_mutex_t *mutex) {
  AcquireSRWLockExclusive(LockOf(mutex));
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t *mutex) {
  ReleaseSRWLockExclusive(LockOf(mutex));
  return 0;
}

int pthread_once(pthread_once_t *once, void (*routine)(void)) {
  enum : LONG { kNotRun = PTHREAD_ONCE_INIT, kRunning = 1, kDone = 2 };
  auto *state = reinterpret_cast<volatile LONG *>(once);
  const LONG seen = InterlockedCompareExchange(state, kRunning, kNotRun);
  if (seen == kNotRun) {
    routine();
    InterlockedExchange(state, kDone);
  } else {
    while (InterlockedCompareExchange(state, kDone, kDone) != kDone) Sleep(0);
  }
  return 0;
}

int pthread_key_create(pthread_key_t *key, void (*destructor)(void *)) {
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return EAGAIN;
  AcquireSRWLockExclusive(&keysLock);
  const bool stored = keyCount < kMaxKeys;
  if (stored) keys[keyCount++] = Key{slot, destructor};
  ReleaseSRWLockExclusive(&keysLock);
  if (!stored) {
    TlsFree(slot);
    return EAGAIN;
  }
  *key = slot;
  return 0;
}

void *pthread_getspecific(pthread_key_t key) { return TlsGetValue(key); }

int pthread_setspecific(pthread_key_t key, const void *value) {
  return TlsSetValue(key, const_cast<void *>(value)) ? 0 : EINVAL;
}

}  // extern "C"
