// Threads: exit codes, the signalled handle, ids, termination, and the
// mutexes a thread leaves behind.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

DWORD WINAPI ReturnEight(LPVOID) { return 8; }

enum class Ending { kReturn, kExitThread, kTerminateThread };

struct EndingCase {
  const char *label;
  Ending ending;
  DWORD exitCode;
};

void PrintTo(const EndingCase &testCase, std::ostream *out) { *out << testCase.label; }

class ThreadEndingTest : public ::testing::TestWithParam<EndingCase> {};

// The thread takes a mutex and holds it until it ends, in each of the ways a
// thread can end.
TEST_P(ThreadEndingTest, EndSetsTheExitCodeSignalsTheHandleAndAbandonsOwnedMutexes) {
  const EndingCase &ending = GetParam();
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  Handle owning(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle finish(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  TestThread thread([&]() -> DWORD {
    // Copied first: once `owning` is set the thread may be terminated, and
    // on the simulator a terminated thread runs on to its next platform
    // call, by which time this test's frame may be gone.
    const HANDLE finishHandle = finish.get();
    const Ending how = ending.ending;
    const DWORD exitCode = ending.exitCode;
    WaitForSingleObject(mutex.get(), INFINITE);
    SetEvent(owning.get());
    WaitForSingleObject(finishHandle, INFINITE);
    if (how == Ending::kExitThread) ExitThread(exitCode);
    return exitCode;
  });
  ASSERT_NE(thread.handle(), nullptr);
  ASSERT_TRUE(Signalled(owning.get()));

  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.handle(), &exitCode));
  EXPECT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  if (ending.ending == Ending::kTerminateThread) {
    ASSERT_TRUE(TerminateThread(thread.handle(), ending.exitCode));
  } else {
    SetEvent(finish.get());
  }
  // The next waiter learns of the abandonment, by index in a wait-any.
  Handle unsignalled(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const HANDLE handles[2] = {unsignalled.get(), mutex.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), WAIT_ABANDONED_0 + 1);
  EXPECT_EQ(thread.Join(), ending.exitCode);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));  // the waiter owns it now
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadEndingTest,
                         ::testing::Values(EndingCase{"Return", Ending::kReturn, 5},
                                           EndingCase{"ExitThread", Ending::kExitThread, 6},
                                           EndingCase{"TerminateThread", Ending::kTerminateThread, 9}),
                         [](const auto &testCase) { return std::string(testCase.param.label); });

TEST(ThreadTest, IdsAreDistinctAndCreateThreadReportsTheNewThreadsId) {
  DWORD idInside = 0;
  TestThread thread([&]() -> DWORD {
    idInside = GetCurrentThreadId();
    return 0;
  });
  thread.Join();
  EXPECT_NE(thread.id(), 0u);
  EXPECT_EQ(idInside, thread.id());
  EXPECT_NE(idInside, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(ThreadTest, CreateThreadMayOmitTheIdOutput) {
  Handle thread(CreateThread(nullptr, 0, &ReturnEight, nullptr, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_TRUE(Signalled(thread.get()));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &exitCode));
  EXPECT_EQ(exitCode, 8u);
}

}  // namespace
}  // namespace torva::test
