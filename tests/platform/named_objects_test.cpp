// Named events, semaphores and mutexes: one namespace for the three types,
// creation of an existing name opening it, and names that go with their
// objects.
#include <gtest/gtest.h>

#include <ostream>

#include <thread>

#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

TEST(NamedObjectTest, CreatingAnExistingNameOpensThatObjectAndIgnoresTheArguments) {
  const std::string name = UniqueName("event");
  SetLastError(1234);
  Handle first(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  Handle second(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));  // manual, signalled: ignored
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(first.get(), second.get());

  EXPECT_EQ(WaitForSingleObject(second.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(first.get());
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset, consumed
}

TEST(NamedObjectTest, ReopenedSemaphoreKeepsItsCountAndMaximum) {
  const std::string name = UniqueName("semaphore");
  Handle first(CreateSemaphoreA(nullptr, 0, 1, name.c_str()));
  Handle second(CreateSemaphoreA(nullptr, 5, 10, name.c_str()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ReleaseSemaphore(second.get(), 2, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_TRUE(ReleaseSemaphore(second.get(), 1, nullptr));
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
}

TEST(NamedObjectTest, ReopeningAMutexDoesNotGiveOwnership) {
  const std::string name = UniqueName("mutex");
  Handle mutex(CreateMutexA(nullptr, TRUE, name.c_str()));
  std::thread other([&] {
    Handle again(CreateMutexA(nullptr, TRUE, name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(again.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(again.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

struct OpenCase {
  const char *label;
  HANDLE (*open)(const char *name);
};

void PrintTo(const OpenCase &testCase, std::ostream *out) { *out << testCase.label; }

const OpenCase kOpeners[] = {
    {"OpenEventA", [](const char *name) { return OpenEventA(EVENT_ALL_ACCESS, FALSE, name); }},
    {"OpenSemaphoreA", [](const char *name) { return OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name); }},
    {"OpenMutexA", [](const char *name) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name); }},
};

class OpenNamedObjectTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenNamedObjectTest, OpeningANameNoObjectHasFails) {
  SetLastError(0);
  EXPECT_EQ(GetParam().open(UniqueName("missing").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(NamedObjects, OpenNamedObjectTest, ::testing::ValuesIn(kOpeners),
                         [](const auto &testCase) { return std::string(testCase.param.label); });

TEST(NamedObjectTest, ANameOfAnotherTypeCannotBeCreatedOrOpened) {
  const std::string name = UniqueName("taken");
  Handle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  const OpenCase attempts[] = {
      {"CreateSemaphoreA", [](const char *taken) { return CreateSemaphoreA(nullptr, 0, 1, taken); }},
      {"CreateMutexA", [](const char *taken) { return CreateMutexA(nullptr, FALSE, taken); }},
      {"OpenSemaphoreA", [](const char *taken) { return OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, taken); }},
      {"OpenMutexA", [](const char *taken) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, taken); }},
  };
  for (const OpenCase &attempt : attempts) {
    SetLastError(0);
    EXPECT_EQ(attempt.open(name.c_str()), nullptr) << attempt.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << attempt.label;
  }
}

TEST(NamedObjectTest, NameLastsUntilTheLastHandleCloses) {
  const std::string name = UniqueName("lifetime");
  Handle created(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));
  Handle opened(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()));
  ASSERT_TRUE(opened);
  created.reset();
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0);  // the object lives on
  Handle stillThere(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()));
  EXPECT_TRUE(stillThere);

  opened.reset();
  stillThere.reset();
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Handle recreated(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(recreated.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // a new object
}

}  // namespace
}  // namespace torva::test
