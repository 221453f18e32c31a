// The DLLs' own threading calls for the C++ runtime
// (src/platform/win32/runtime_threading.cpp) hear of leaving threads through
// a TLS callback the loader finds in the module's TLS directory, on 32-bit
// and 64-bit Windows alike: a thread's value gets its destructor when the
// thread ends, the unloading thread's when the module goes, and the unload
// gives the key's TLS slot back.
// Windows only: winsim's runtime needs none of this.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32.h"

namespace torva::test {
namespace {

std::atomic<int> destroyed{0};
std::atomic<void *> lastDestroyed{nullptr};

void CountingDestructor(void *value) {
  lastDestroyed = value;
  destroyed += 1;
}

using KeyCreate = DWORD (*)(void (*)(void *));
using SetValue = int (*)(void *);

DWORD LowestFreeTlsIndex() {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

DWORD WINAPI SetValueAndLeave(LPVOID setValue) {
  static int threadsValue = 0;
  return reinterpret_cast<SetValue>(setValue)(&threadsValue) == 1 ? 0 : 1;
}

TEST(RuntimeThreading, ValuesAreDestroyedWhenTheirThreadLeavesAndTheKeyGoesWithTheModule) {
  destroyed = 0;
  const DWORD freeBefore = LowestFreeTlsIndex();
  HMODULE probe = LoadLibraryA("runtime_threading_probe.dll");
  ASSERT_NE(probe, nullptr) << GetLastError();
  auto keyCreate = reinterpret_cast<KeyCreate>(reinterpret_cast<void *>(GetProcAddress(probe, "probe_key_create")));
  auto setValue = reinterpret_cast<SetValue>(reinterpret_cast<void *>(GetProcAddress(probe, "probe_set")));
  ASSERT_NE(keyCreate, nullptr);
  ASSERT_NE(setValue, nullptr);
  ASSERT_NE(keyCreate(&CountingDestructor), static_cast<DWORD>(TLS_OUT_OF_INDEXES));

  HANDLE thread = CreateThread(nullptr, 0, &SetValueAndLeave, reinterpret_cast<LPVOID>(setValue), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeThread(thread, &exitCode);
  CloseHandle(thread);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(destroyed.load(), 1) << "the leaving thread's value";

  int mainValue = 0;
  ASSERT_EQ(setValue(&mainValue), 1);
  ASSERT_TRUE(FreeLibrary(probe));
  EXPECT_EQ(destroyed.load(), 2) << "the unloading thread's value";
  EXPECT_EQ(lastDestroyed.load(), &mainValue);
  EXPECT_EQ(LowestFreeTlsIndex(), freeBefore) << "the key's TLS slot is given back";
}

}  // namespace
}  // namespace torva::test
