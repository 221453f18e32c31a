// The connector as a host sees it before any session: every export answers
// "not open" without touching a device or a hook library. Runs on both
// platforms (under Wine for the DLL).
#include <gtest/gtest.h>

#include <chrono>

#include "support/connector_install.h"

namespace torva::test {
namespace {

class ConnectorWithoutSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install.Loaded()); }
  ConnectorInstall install{HookLibrary::Recording};
  ConnectorApi &api = install.api;
};

TEST_F(ConnectorWithoutSession, EveryCallReportsThatNothingIsOpen) {
  for (int code : {0, 1, 2}) {
    EXPECT_EQ(api.Interrupt(code), 0) << code;
    EXPECT_EQ(api.kinterrupt(code), 0) << code;
  }
  const char data[3] = {1, 2, 3};
  EXPECT_EQ(api.Write(data, 3, 0), -1);
  EXPECT_EQ(api.Write(data, 3, 12345), -1);
  EXPECT_EQ(api.kwrite(data, 3), -1);
  char buffer[64] = {};
  EXPECT_EQ(api.Read(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(api.kread(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(api.KBFormatType(1), 0);
  EXPECT_EQ(api.KBAttachDevice(1), 0);
  EXPECT_EQ(api.ResetCapsLockFlag(), 0);
  EXPECT_EQ(api.EncryptType(1), 0);
  EXPECT_EQ(api.Register(nullptr), 1);
}

TEST_F(ConnectorWithoutSession, NullArgumentsAreRefusedWithTheirReason) {
  SetLastError(0);
  EXPECT_EQ(api.Open(nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(api.Write(nullptr, 3, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(api.Read(nullptr, 2048, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(api.Write(nullptr, 0, 0), -1);  // nothing to send: not open, as before
}

TEST_F(ConnectorWithoutSession, CloseReturnsZeroAfterItsDrain) {
  for (auto close : {api.Close, api.kclose}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(close(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  }
}

TEST_F(ConnectorWithoutSession, OpenRejectsBadNamesAndZeroIds) {
  const char *const names[] = {
      "TORVA",          "TORVA\\05F9",      "TORVAX\\05F9\\2030", "\\TORVA\\05F9\\2030", "TORVA\\05G9\\2030",
      "TORVA\\0\\2030", "TORVA\\05F9\\000", "TORVA\\\\",          "TORVA\\\\2030",      "TORVA\\05F9\\",
  };
  for (const char *name : names) {
    EXPECT_EQ(api.Open(name), 0) << name;
    EXPECT_EQ(api.kopen(name), 0) << name;
  }
  EXPECT_EQ(api.Close(), 0);
}

TEST_F(ConnectorWithoutSession, OpenOfAnAbsentKeyboardFailsAndCloseCleansUp) {
  // No HID interface carries these IDs, on the simulated machine and under
  // Wine alike. The device monitor runs from Open to Close all the same,
  // with its hidden window.
  EXPECT_EQ(api.Open("TORVA\\05F9\\2030"), 0);
  const auto opened = std::chrono::steady_clock::now();
  while (FindWindowA("STATIC", "Device_Monitor") == nullptr &&
         std::chrono::steady_clock::now() - opened < std::chrono::seconds(5)) {
    Sleep(10);
  }
  EXPECT_NE(FindWindowA("STATIC", "Device_Monitor"), nullptr);
  EXPECT_EQ(api.Write("x", 1, 0), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.Close(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1310));
  EXPECT_EQ(FindWindowA("STATIC", "Device_Monitor"), nullptr);  // the monitor's thread and window are gone
}

TEST(ConnectorLoad, CreatesTheNamedQueueObjectsUntilUnload) {
  ConnectorInstall install{HookLibrary::None};
  ASSERT_TRUE(install.Loaded());
  HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, "sema_TSDQ");
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "mutex_TSDQ");
  EXPECT_NE(semaphore, nullptr);
  EXPECT_NE(mutex, nullptr);
  if (semaphore != nullptr) CloseHandle(semaphore);
  if (mutex != nullptr) CloseHandle(mutex);

  install.Unload();
  EXPECT_EQ(OpenSemaphoreA(SYNCHRONIZE, FALSE, "sema_TSDQ"), nullptr);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "mutex_TSDQ"), nullptr);
}

}  // namespace
}  // namespace torva::test
