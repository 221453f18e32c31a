// Events, semaphores, mutexes and the wait functions.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>
#include <vector>

#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

HANDLE NewEvent(bool manualReset, bool signalled) {
  return CreateEventA(nullptr, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr);
}

// ---- events ------------------------------------------------------------------

struct EventCase {
  const char *label;
  bool manualReset;
  DWORD secondWait;  // a second wait after the first one succeeded
};

void PrintTo(const EventCase &testCase, std::ostream *out) { *out << testCase.label; }

class EventResetTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventResetTest, SatisfiedWaitResetsOnlyAnAutoResetEvent) {
  Handle event(NewEvent(GetParam().manualReset, true));
  ASSERT_TRUE(event);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), GetParam().secondWait);
  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Events, EventResetTest,
                         ::testing::Values(EventCase{"AutoReset", false, WAIT_TIMEOUT},
                                           EventCase{"ManualReset", true, WAIT_OBJECT_0}),
                         [](const auto &testCase) { return std::string(testCase.param.label); });

TEST(EventTest, ManualResetEventReleasesEveryWaiter) {
  Handle event(NewEvent(true, false));
  std::thread first([&] { EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0); });
  std::thread second([&] { EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0); });
  Sleep(20);
  SetEvent(event.get());
  first.join();
  second.join();
}

TEST(EventTest, AutoResetEventReleasesOneWaiterPerSignal) {
  Handle event(NewEvent(false, false));
  Handle done(CreateSemaphoreA(nullptr, 0, 2, nullptr));
  auto waiter = [&] {
    WaitForSingleObject(event.get(), INFINITE);
    ReleaseSemaphore(done.get(), 1, nullptr);
  };
  std::thread first(waiter);
  std::thread second(waiter);
  Sleep(20);
  SetEvent(event.get());
  EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(done.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT));  // the other still waits
  SetEvent(event.get());
  EXPECT_EQ(WaitForSingleObject(done.get(), 5000), WAIT_OBJECT_0);
  first.join();
  second.join();
}

// ---- waits -------------------------------------------------------------------

TEST(WaitTest, WaitAnyTakesTheLowestSignalledIndexAndConsumesOnlyIt) {
  Handle events[3] = {Handle(NewEvent(false, false)), Handle(NewEvent(false, true)), Handle(NewEvent(false, true))};
  const HANDLE handles[3] = {events[0].get(), events[1].get(), events[2].get()};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WaitTest, WaitAnyTakesOneSemaphoreCountPerWait) {
  Handle semaphore(CreateSemaphoreA(nullptr, 2, 2, nullptr));
  Handle event(NewEvent(true, true));
  const HANDLE handles[2] = {semaphore.get(), event.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
}

TEST(WaitTest, WaitAllConsumesNothingUntilEveryObjectIsSignalled) {
  Handle ready(NewEvent(false, true));
  Handle later(NewEvent(false, false));
  const HANDLE handles[2] = {ready.get(), later.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::thread signaller([&] {
    Sleep(20);
    SetEvent(later.get());
  });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 5000), WAIT_OBJECT_0);
  signaller.join();
  EXPECT_EQ(WaitForSingleObject(ready.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(later.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WaitTest, InfiniteWaitEndsWhenAnotherThreadSignals) {
  Handle events[2] = {Handle(NewEvent(false, false)), Handle(NewEvent(false, false))};
  const HANDLE handles[2] = {events[0].get(), events[1].get()};
  std::thread signaller([&] {
    Sleep(20);
    SetEvent(events[1].get());
  });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  signaller.join();
}

TEST(WaitTest, TimeoutZeroReturnsAtOnceAndATimedWaitLastsItsTime) {
  Handle event(NewEvent(true, false));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Stopwatch stopwatch;
  EXPECT_EQ(WaitForSingleObject(event.get(), 60), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(stopwatch.ElapsedMs(), 40.0);
}

TEST(WaitTest, ClosedHandleFailsEveryCall) {
  Handle event(NewEvent(true, true));
  const HANDLE stale = event.release();
  ASSERT_TRUE(CloseHandle(stale));

  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(stale, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(1, &stale, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(stale));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(stale));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WaitTest, HandleCountMustBeOneToSixtyFour) {
  std::vector<Handle> events;
  HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE &handle : handles) {
    events.emplace_back(NewEvent(true, true));
    handle = events.back().get();
  }
  const DWORD refusedCounts[] = {0, MAXIMUM_WAIT_OBJECTS + 1};
  for (DWORD count : refusedCounts) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(count, handles, FALSE, 0), WAIT_FAILED) << count;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << count;
  }
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles, TRUE, 0), WAIT_OBJECT_0);
}

// ---- semaphores ----------------------------------------------------------------

TEST(SemaphoreTest, ReleaseBeyondTheMaximumFailsAndChangesNothing) {
  Handle semaphore(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  ASSERT_TRUE(semaphore);
  LONG previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));

  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 1);  // still the initial count
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(SemaphoreTest, CountsOutsideZeroToMaximumAreRefused) {
  const struct {
    LONG initial;
    LONG maximum;
  } refused[] = {{2, 1}, {-1, 1}, {0, 0}, {0, -1}};
  for (const auto &counts : refused) {
    SetLastError(0);
    const HANDLE semaphore = CreateSemaphoreA(nullptr, counts.initial, counts.maximum, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(semaphore, nullptr) << counts.initial << "/" << counts.maximum;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << counts.initial << "/" << counts.maximum;
  }
}

// ---- mutexes ---------------------------------------------------------------------

TEST(MutexTest, OwnerAcquiresRecursivelyAndReleasesOncePerAcquisition) {
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // recursion 2
  auto otherThreadWait = [&] {
    DWORD result = 0;
    std::thread other([&] {
      result = WaitForSingleObject(mutex.get(), 0);
      if (result == WAIT_OBJECT_0) ReleaseMutex(mutex.get());
    });
    other.join();
    return result;
  };
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(otherThreadWait(), static_cast<DWORD>(WAIT_TIMEOUT));  // still owned once
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(otherThreadWait(), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotOwnItFails) {
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  std::thread other([&] {
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(MutexTest, MutexOfAThreadThatEndsIsAbandonedToTheNextWaiterOnce) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  // A thread that CreateThread did not start abandons its mutexes as well.
  std::thread owner([&] { WaitForSingleObject(mutex.get(), INFINITE); });
  owner.join();
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));  // the waiter became the owner
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

}  // namespace
}  // namespace torva::test
