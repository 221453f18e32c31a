// Out of memory inside an export: an allocation of the connector's own that
// fails throws std::bad_alloc (see failing_allocator.h), and the export must
// give its failure result instead of letting the exception unwind into the
// host, where it would end the process.
#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

// Arms the failure of this thread's connector allocation number `n` for the
// life of the object.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) { FailConnectorAllocation(n); }
  ~FailingAllocation() { DisarmAllocationFailure(); }
  FailingAllocation(const FailingAllocation &) = delete;
  FailingAllocation &operator=(const FailingAllocation &) = delete;
  static bool Happened() { return AllocationFailureHappened(); }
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
    DWORD reason = 0;
    {
      FailingAllocation failing(n);
      opened = install.api.Open(kKeyboardName);
      reason = GetLastError();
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
    // A failed Open says why, never "no error": an allocation that a part
    // handles itself gives that part's reason (a search that could not read
    // a device's details: not connected), one that reaches the export
    // TORVA_ERROR_OUT_OF_MEMORY.
    EXPECT_NE(reason, static_cast<DWORD>(TORVA_ERROR_NONE)) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace torva::test
