// The simulator's leak counters and what TerminateThread does to a thread
// that still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "platform/semantics_test_support.h"
#include "support/eventually.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::test {
namespace {

class WinsimCountersTest : public SimulatedMachine {};

TEST_F(WinsimCountersTest, EveryKindOfHandleCountsUntilClosed) {
  const std::string name = UniqueName("counted");
  const struct {
    const char *label;
    std::function<HANDLE()> make;
  } kinds[] = {
      {"event", [] { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }},
      {"named event", [&] { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); }},
      {"second handle of the name", [&] { return OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()); }},
      {"semaphore", [] { return CreateSemaphoreA(nullptr, 0, 1, nullptr); }},
      {"mutex", [] { return CreateMutexA(nullptr, FALSE, nullptr); }},
  };  // a heap counts too, until HeapDestroy (winsim_services_test.cpp)
  const int baseline = winsim_live_handles();
  std::vector<Handle> handles;
  for (const auto &kind : kinds) {
    handles.emplace_back(kind.make());
    ASSERT_TRUE(handles.back()) << kind.label;
    EXPECT_EQ(winsim_live_handles(), baseline + static_cast<int>(handles.size())) << kind.label;
  }
  handles.clear();
  EXPECT_EQ(winsim_live_handles(), baseline);
}

TEST_F(WinsimCountersTest, ThreadCountsUntilItEndsAndItsHandleUntilClosed) {
  const int threads = winsim_live_threads();
  const int handles = winsim_live_handles();
  Handle finish(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  {
    TestThread thread([&]() -> DWORD { return WaitForSingleObject(finish.get(), INFINITE); });
    EXPECT_EQ(winsim_live_threads(), threads + 1);
    EXPECT_EQ(winsim_live_handles(), handles + 2);
    SetEvent(finish.get());
    thread.Join();
    EXPECT_EQ(winsim_live_threads(), threads);
  }
  EXPECT_EQ(winsim_live_handles(), handles + 1);
}

// The terminated thread, waiting in Sleep, leaves there without running
// more of its code.
TEST_F(WinsimCountersTest, TerminatedThreadEndsAtOnceAndLeavesAtItsNextCall) {
  const int threads = winsim_live_threads();
  std::atomic<int> rounds{0};
  TestThread thread([&]() -> DWORD {
    for (;;) {
      rounds.fetch_add(1);
      Sleep(1);
    }
  });
  EXPECT_TRUE(Eventually([&] { return rounds.load() >= 3; })) << "the thread never ran";
  ASSERT_TRUE(TerminateThread(thread.handle(), 21));
  EXPECT_EQ(winsim_live_threads(), threads);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_OBJECT_0);
  Sleep(20);
  const int roundsAfter = rounds.load();
  Sleep(20);
  EXPECT_EQ(rounds.load(), roundsAfter);
  EXPECT_EQ(thread.Join(), 21u);
}

// A terminated thread that runs only its own code, never calling the
// platform, stops at once as well. (Under ThreadSanitizer, which delivers
// the stop only at its own safe points, it would run on.)
TEST_F(WinsimCountersTest, TerminatedThreadRunningItsOwnCodeStopsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer delivers signals at its own safe points";
#endif
  std::atomic<int> rounds{0};
  TestThread thread([&]() -> DWORD {
    for (;;) rounds.fetch_add(1);
  });
  EXPECT_TRUE(Eventually([&] { return rounds.load() >= 1000; })) << "the thread never ran";
  ASSERT_TRUE(TerminateThread(thread.handle(), 22));
  EXPECT_EQ(thread.Join(), 22u);
  Sleep(20);  // the stop is under way once TerminateThread returns
  const int roundsAfter = rounds.load();
  Sleep(20);
  EXPECT_EQ(rounds.load(), roundsAfter);
}

TEST_F(WinsimCountersTest, ModuleReferencesCountUntilFreed) {
  const int baseline = winsim_loaded_modules();
  HMODULE probe = LoadLibraryA("platform_probe.dll");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(winsim_loaded_modules(), baseline + 1);
  const auto address = reinterpret_cast<LPCSTR>(GetProcAddress(probe, "probe_answer"));
  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 address, &found));
  EXPECT_EQ(winsim_loaded_modules(), baseline + 1);
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &found));
  EXPECT_EQ(winsim_loaded_modules(), baseline + 2);
  EXPECT_TRUE(FreeLibrary(found));
  EXPECT_TRUE(FreeLibrary(probe));
  EXPECT_EQ(winsim_loaded_modules(), baseline);
  // A reference never taken cannot be given back.
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(probe));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(winsim_loaded_modules(), baseline);
}

}  // namespace
}  // namespace torva::test
