// Out of memory inside an export: an allocation of the connector's own that
// fails throws std::bad_alloc, and the export must give its failure result
// instead of letting the exception unwind into the host, where it would end
// the process. This program replaces the global operator new to make the
// Nth allocation that the connector makes on the calling thread fail.
// Allocations of the simulated platform are left alone: platform calls
// report their failures by result, never by exception, and winsim_fail
// covers those.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace {

// Allocations of the connector on this thread still to succeed before one
// fails; negative while no failure is armed.
thread_local long allocationsBeforeFailure = -1;
thread_local bool allocationFailed = false;

// True when a frame of the calling stack lies in the simulated platform.
bool MadeByThePlatform() {
  void *frames[64];
  const int depth = backtrace(frames, 64);
  for (int i = 0; i < depth; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "libwinsim")) {
      return true;
    }
  }
  return false;
}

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

// backtrace loads its unwinder on first use; that must not happen inside
// an armed allocation.
const bool unwinderLoaded = [] {
  void *frame[1];
  return backtrace(frame, 1) >= 0;
}();

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace torva::test {
namespace {

// Arms the failure of this thread's allocation number `n` (0 is the next)
// for the life of the object.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) {
    allocationFailed = false;
    allocationsBeforeFailure = n;
  }
  ~FailingAllocation() { allocationsBeforeFailure = -1; }
  FailingAllocation(const FailingAllocation &) = delete;
  FailingAllocation &operator=(const FailingAllocation &) = delete;
  static bool Happened() { return allocationFailed; }
};

struct Counts {
  int handles = winsim_live_handles();
  int threads = winsim_live_threads();
  int modules = winsim_loaded_modules();
};

class OutOfMemory : public SimulatedMachine {
 protected:
  void SetUp() override {
    winsim_plug(kVendor, kProduct, kReportLength);
    ASSERT_TRUE(install.Loaded());
  }
  ConnectorInstall install{HookLibrary::Recording};
};

// Every allocation of the connector's own that an Open makes is failed once,
// in turn, until an Open makes none that fails: each such Open gives 0, and
// Close then releases whatever it had reached.
TEST_F(OutOfMemory, AnOpenThatRunsOutOfMemoryFailsAndCloseReleasesIt) {
  const Counts before;
  long failures = 0;
  for (long n = 0;; ++n) {
    ASSERT_LT(n, 10000) << "an Open that never stops allocating";
    int opened = -1;
    bool failed = false;
    {
      FailingAllocation failing(n);
      opened = install.api.Open(kKeyboardName);
      failed = FailingAllocation::Happened();
    }
    install.api.Close();
    const Counts after;
    EXPECT_EQ(after.handles, before.handles) << "allocation " << n;
    EXPECT_EQ(after.modules, before.modules) << "allocation " << n;
    if (!failed) {
      EXPECT_EQ(opened, 1);
      break;
    }
    ++failures;
    EXPECT_EQ(opened, 0) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace torva::test
