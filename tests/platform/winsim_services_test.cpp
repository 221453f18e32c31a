// The debugger capture, the failure switches of the kernel calls, and which
// handles CloseHandle closes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/semantics_test_support.h"
#include "support/eventually.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::test {
namespace {

class WinsimServicesTest : public SimulatedMachine {};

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
      {"WaitForSingleObject", [&] { return WaitForSingleObject(event.get(), 0) == WAIT_FAILED; }, ERROR_INVALID_HANDLE},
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
         HANDLE thread = CreateThread(
             nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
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

// Only kernel object handles close with CloseHandle. A heap, a device list
// and preparsed data are refused and left as they were: their own calls
// still use and release them.
TEST_F(WinsimServicesTest, InjectedDelaysHoldBackOnlyTheDelayedCalls) {
  Handle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_EQ(winsim_delay("NoSuchFunction", 1, 10), 0);
  // Long, so that a call it does not hold back stays far below it however
  // busy the machine is.
  constexpr double kDelayMs = 1000;
  ASSERT_EQ(winsim_delay("WaitForSingleObject", 1, static_cast<unsigned>(kDelayMs)), 1);
  const long callsBefore = winsim_calls("WaitForSingleObject");

  double otherThreadMs = -1;
  Stopwatch delayed;
  TestThread other([&] {
    // Once the delayed call has begun (a call is counted as it starts).
    EXPECT_TRUE(Eventually([&] { return winsim_calls("WaitForSingleObject") > callsBefore; }))
        << "the delayed call never began";
    Stopwatch own;
    const DWORD result = WaitForSingleObject(event.get(), 0);
    otherThreadMs = own.ElapsedMs();
    return result;
  });
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_GE(delayed.ElapsedMs(), kDelayMs - 10);
  EXPECT_EQ(other.Join(), WAIT_OBJECT_0);
  EXPECT_LT(otherThreadMs, kDelayMs / 2);  // not held behind the delayed one

  Stopwatch next;
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_LT(next.ElapsedMs(), kDelayMs / 2);
}

TEST_F(WinsimServicesTest, TheSystemDirectoryCanBeChosenUntilReset) {
  char own[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(own, MAX_PATH), 0u);
  ASSERT_EQ(winsim_set_system_directory("/tmp/simulated-system/"), 1);
  char chosen[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryA(chosen, MAX_PATH), std::strlen("/tmp/simulated-system"));
  EXPECT_STREQ(chosen, "/tmp/simulated-system");
  winsim_reset();
  ASSERT_GT(GetSystemDirectoryA(chosen, MAX_PATH), 0u);
  EXPECT_STREQ(chosen, own);
}

TEST_F(WinsimServicesTest, CloseHandleRefusesHandlesThatAreNoKernelObjects) {
  const int baseline = winsim_live_handles();
  const std::string path = "\\\\?\\hid#vid_05f9&pid_2030#1&close&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  ASSERT_GT(winsim_plug_with_path(kVendor, kProduct, kReportLength, path.c_str()), 0);
  GUID hid;
  HidD_GetHidGuid(&hid);

  HANDLE heap = HeapCreate(0, 0, 0);
  HDEVINFO list = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  Handle device(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_NE(heap, nullptr);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  ASSERT_NE(device.get(), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(HidD_GetPreparsedData(device.get(), &preparsed));

  const struct {
    const char *label;
    HANDLE handle;
  } refused[] = {{"heap", heap}, {"device list", list}, {"preparsed data", preparsed}};
  for (const auto &kind : refused) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(kind.handle)) << kind.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << kind.label;
  }
  EXPECT_EQ(winsim_live_handles(), baseline + 4);

  void *block = HeapAlloc(heap, 0, 16);
  EXPECT_NE(block, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, block));
  SP_DEVICE_INTERFACE_DATA listed{};
  listed.cbSize = sizeof listed;
  EXPECT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &hid, 0, &listed));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.FeatureReportByteLength, kReportLength);

  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
  EXPECT_TRUE(CloseHandle(device.release())) << "a device file is a kernel object";
  EXPECT_EQ(winsim_live_handles(), baseline);
}

// Registry keys are kernel objects too: CloseHandle closes one as
// RegCloseKey does.
TEST_F(WinsimServicesTest, CloseHandleClosesARegistryKey) {
  const DWORD value = 1;
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\Torva\\CloseTest", "value", REG_DWORD, &value, sizeof value), 1);
  const int baseline = winsim_live_handles();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Torva\\CloseTest", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(winsim_live_handles(), baseline + 1);
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(key)));
  EXPECT_EQ(winsim_live_handles(), baseline);
}

}  // namespace
}  // namespace torva::test
