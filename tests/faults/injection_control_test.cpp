// The simulator's failure injection as the fault table uses it: the nth call
// of a function fails and no other, every call is counted, and each call
// that the connector and the hook library reach fails as the real one does,
// changing nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/win32.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

class Injection : public SimulatedMachine {};

// True when CreateEventA failed; closes the event otherwise.
bool CreateEventFails() {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return true;
  CloseHandle(event);
  return false;
}

TEST_F(Injection, TheNthCallFailsAndNoOther) {
  ASSERT_EQ(winsim_fail_nth("CreateEventA", 3), 1);
  EXPECT_FALSE(CreateEventFails());
  EXPECT_FALSE(CreateEventFails());
  EXPECT_TRUE(CreateEventFails());
  EXPECT_FALSE(CreateEventFails());

  // It replaces what winsim_fail armed, and 0 clears it.
  ASSERT_EQ(winsim_fail("CreateEventA", 5), 1);
  ASSERT_EQ(winsim_fail_nth("CreateEventA", 2), 1);
  EXPECT_FALSE(CreateEventFails());
  EXPECT_TRUE(CreateEventFails());
  EXPECT_FALSE(CreateEventFails());
  ASSERT_EQ(winsim_fail_nth("CreateEventA", 1), 1);
  ASSERT_EQ(winsim_fail_nth("CreateEventA", 0), 1);
  EXPECT_FALSE(CreateEventFails());

  EXPECT_EQ(winsim_fail_nth("NoSuchFunction", 1), 0);
}

TEST_F(Injection, EveryCallIsCountedUntilTheReset) {
  EXPECT_EQ(winsim_calls("CreateEventA"), 0);
  ASSERT_EQ(winsim_fail_nth("CreateEventA", 2), 1);
  for (int i = 0; i < 3; ++i) CreateEventFails();
  EXPECT_EQ(winsim_calls("CreateEventA"), 3);  // the failed one included
  EXPECT_EQ(winsim_calls("SetEvent"), 0);
  EXPECT_EQ(winsim_calls("NoSuchFunction"), -1);
  winsim_reset();
  EXPECT_EQ(winsim_calls("CreateEventA"), 0);
}

struct InjectedCall {
  const char *function;
  // Makes the call; true when it failed with `error` and changed nothing.
  std::function<bool()> failsCleanly;
  DWORD error;
};

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Injection, TheCallsThatCanFailFailAsOnWindows) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, "faults_semaphore");
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "faults_event");
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "faults_mutex");
  HWND window = CreateWindowExA(0, "STATIC", "faults", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  const auto nothingPosted = [&] { return PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) == FALSE; };
  HMODULE self = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&PlainWindowProc), &self));
  char text[4096] = "untouched";
  constexpr DWORD kNotEnoughQuota = 1816;
  constexpr DWORD kNoSystemResources = 1450;

  const InjectedCall calls[] = {
      {"OpenEventA", [&] { return OpenEventA(SYNCHRONIZE, FALSE, "faults_event") == nullptr; }, ERROR_FILE_NOT_FOUND},
      {"OpenSemaphoreA", [&] { return OpenSemaphoreA(SYNCHRONIZE, FALSE, "faults_semaphore") == nullptr; },
       ERROR_FILE_NOT_FOUND},
      {"OpenMutexA", [&] { return OpenMutexA(SYNCHRONIZE, FALSE, "faults_mutex") == nullptr; }, ERROR_FILE_NOT_FOUND},
      {"ReleaseSemaphore",
       [&] { return !ReleaseSemaphore(semaphore, 1, nullptr) && WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT; },
       ERROR_TOO_MANY_POSTS},
      {"GetProcAddress", [&] { return GetProcAddress(self, "winsim_reset") == nullptr; }, ERROR_PROC_NOT_FOUND},
      {"GetModuleHandleExA",
       [&] {
         const int modules = winsim_loaded_modules();
         HMODULE found = self;
         const BOOL got = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                             reinterpret_cast<LPCSTR>(&PlainWindowProc), &found);
         return !got && found == nullptr && winsim_loaded_modules() == modules;
       },
       ERROR_MOD_NOT_FOUND},
      {"GetModuleFileNameA",
       [&] { return GetModuleFileNameA(self, text, sizeof text) == 0 && std::string(text) == "untouched"; },
       ERROR_NOT_ENOUGH_MEMORY},
      {"GetSystemDirectoryA",
       [&] { return GetSystemDirectoryA(text, sizeof text) == 0 && std::string(text) == "untouched"; },
       ERROR_NOT_ENOUGH_MEMORY},
      {"UpdateWindow", [&] { return !UpdateWindow(window); }, ERROR_INVALID_WINDOW_HANDLE},
      {"GetMessageA",
       [&] {
         PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
         const BOOL fetched = GetMessageA(&message, nullptr, 0, 0);
         return fetched == -1 && !nothingPosted();  // the posted message is still there
       },
       ERROR_INVALID_WINDOW_HANDLE},
      {"PostThreadMessageA", [&] { return !PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0) && nothingPosted(); },
       kNotEnoughQuota},
      {"PostMessageA", [&] { return !PostMessageA(window, WM_APP, 0, 0) && nothingPosted(); }, kNotEnoughQuota},
      {"SetTimer", [&] { return SetTimer(nullptr, 0, 10, nullptr) == 0; }, kNoSystemResources},
      {"SendInput",
       [&] {
         INPUT key{};
         key.type = INPUT_KEYBOARD;
         key.ki.wVk = 'A';
         return SendInput(1, &key, sizeof key) == 0 && FocusedText().empty();
       },
       ERROR_ACCESS_DENIED},
      {"MessageBoxA", [&] { return MessageBoxA(nullptr, "text", "caption", MB_OK) == 0 && MessageBoxes().empty(); },
       ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const InjectedCall &call : calls) {
    ASSERT_EQ(winsim_fail_nth(call.function, 1), 1) << call.function;
    SetLastError(0);
    EXPECT_TRUE(call.failsCleanly()) << call.function;
    EXPECT_EQ(GetLastError(), call.error) << call.function;
  }
  DestroyWindow(window);
  CloseHandle(mutex);
  CloseHandle(event);
  CloseHandle(semaphore);
}

}  // namespace
}  // namespace torva::test
