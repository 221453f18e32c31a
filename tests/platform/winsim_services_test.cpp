// The debugger capture and the failure switches of the kernel calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/semantics_test_support.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::test {
namespace {

class WinsimServicesTest : public SimulatedMachine {};

std::string DebugOutput() {
  std::string text(static_cast<size_t>(winsim_debug_output(nullptr, 0)), '\0');
  winsim_debug_output(&text[0], static_cast<unsigned>(text.size() + 1));
  return text;
}

TEST_F(WinsimServicesTest, DebuggerOutputIsCapturedInOrderUntilReset) {
  OutputDebugStringA("------first\n");
  OutputDebugStringA("second");
  EXPECT_EQ(DebugOutput(), "------first\nsecond");

  char small[4];
  EXPECT_EQ(winsim_debug_output(small, sizeof small), 18);  // the whole length
  EXPECT_STREQ(small, "---");
  winsim_reset();
  EXPECT_EQ(DebugOutput(), "");
}

struct InjectedFailure {
  const char *function;
  // Makes the call and tells whether it failed; cleans up after a success.
  std::function<bool()> callFails;
  DWORD error;
};

TEST_F(WinsimServicesTest, InjectedFailuresFailOnceEachAsTheRealCallFails) {
  Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  HANDLE heap = HeapCreate(0, 0, 0);
  const auto closes = [](HANDLE handle) {
    if (handle == nullptr) return true;
    CloseHandle(handle);
    return false;
  };
  const InjectedFailure failures[] = {
      {"CreateEventA", [&] { return closes(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }, ERROR_NOT_ENOUGH_MEMORY},
      {"CreateSemaphoreA", [&] { return closes(CreateSemaphoreA(nullptr, 0, 1, nullptr)); }, ERROR_NOT_ENOUGH_MEMORY},
      {"CreateMutexA", [&] { return closes(CreateMutexA(nullptr, FALSE, nullptr)); }, ERROR_NOT_ENOUGH_MEMORY},
      {"SetEvent", [&] { return !SetEvent(event.get()); }, ERROR_INVALID_HANDLE},
      {"ResetEvent", [&] { return !ResetEvent(event.get()); }, ERROR_INVALID_HANDLE},
      {"WaitForSingleObject", [&] { return WaitForSingleObject(event.get(), 0) == WAIT_FAILED; },
       ERROR_INVALID_HANDLE},
      {"WaitForMultipleObjects",
       [&] {
         HANDLE handles[1] = {event.get()};
         return WaitForMultipleObjects(1, handles, FALSE, 0) == WAIT_FAILED;
       },
       ERROR_INVALID_HANDLE},
      {"ReleaseMutex",
       [&] {
         if (!ReleaseMutex(mutex.get())) return true;
         WaitForSingleObject(mutex.get(), 0);
         return false;
       },
       ERROR_NOT_OWNER},
      {"HeapCreate",
       [&] {
         HANDLE created = HeapCreate(0, 0, 0);
         if (created == nullptr) return true;
         HeapDestroy(created);
         return false;
       },
       ERROR_NOT_ENOUGH_MEMORY},
      {"HeapAlloc",
       [&] {
         void *block = HeapAlloc(heap, 0, 16);
         if (block == nullptr) return true;
         HeapFree(heap, 0, block);
         return false;
       },
       ERROR_NOT_ENOUGH_MEMORY},
      {"LoadLibraryA",
       [&] {
         HMODULE module = LoadLibraryA("platform_probe.dll");
         if (module == nullptr) return true;
         FreeLibrary(module);
         return false;
       },
       ERROR_MOD_NOT_FOUND},
      {"LoadLibraryExA",
       [&] {
         HMODULE module = LoadLibraryExA("platform_probe.dll", nullptr, 0);
         if (module == nullptr) return true;
         FreeLibrary(module);
         return false;
       },
       ERROR_MOD_NOT_FOUND},
      {"CreateThread",
       [&] {
         const int threads = winsim_live_threads();
         HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
         if (thread == nullptr) return winsim_live_threads() == threads;
         WaitForSingleObject(thread, INFINITE);
         CloseHandle(thread);
         return false;
       },
       ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const InjectedFailure &failure : failures) {
    ASSERT_EQ(winsim_fail(failure.function, 1), 1) << failure.function;
    SetLastError(0);
    EXPECT_TRUE(failure.callFails()) << failure.function;
    if (failure.error != ERROR_SUCCESS && std::string(failure.function) != "HeapAlloc") {
      EXPECT_EQ(GetLastError(), failure.error) << failure.function;
    }
    EXPECT_FALSE(failure.callFails()) << failure.function << " fails only once";
  }
  HeapDestroy(heap);
  ReleaseMutex(mutex.get());
}

}  // namespace
}  // namespace torva::test
