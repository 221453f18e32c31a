// Kept apart from the tests that allocate, so that no compiler sees a new of
// this file's malloc paired with a delete it has inlined.
#include "failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Connector allocations of this thread still to succeed before one fails;
// negative while no failure is armed.
thread_local long allocationsBeforeFailure = -1;
thread_local bool allocationFailed = false;

// True when a frame of the calling stack lies in the simulated platform.
bool MadeByThePlatform() {
  void *frames[64];
  const int depth = backtrace(frames, 64);
  for (int i = 0; i < depth; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr &&
        std::strstr(info.dli_fname, "libwinsim") != nullptr) {
      return true;
    }
  }
  return false;
}

// backtrace loads its unwinder on first use; that must not happen inside an
// armed allocation.
const bool unwinderLoaded = [] {
  void *frame[1];
  return backtrace(frame, 1) >= 0;
}();

void *Allocate(std::size_t size) {
  if (allocationsBeforeFailure >= 0 && !MadeByThePlatform()) {
    if (allocationsBeforeFailure == 0) {
      allocationsBeforeFailure = -1;
      allocationFailed = true;
      throw std::bad_alloc();
    }
    --allocationsBeforeFailure;
  }
  if (void *memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

void *AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

namespace torva::test {

void FailConnectorAllocation(long n) {
  allocationFailed = false;
  allocationsBeforeFailure = n;
}

void DisarmAllocationFailure() { allocationsBeforeFailure = -1; }

bool AllocationFailureHappened() { return allocationFailed; }

}  // namespace torva::test

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
