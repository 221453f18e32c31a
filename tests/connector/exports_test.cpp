// The connector as a host sees it before any session: every export answers
// "not open" without touching a device or a hook library. Runs on both
// platforms (under Wine for the DLL).
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/connector_install.h"

namespace torva::test {
namespace {

class ConnectorWithoutSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install.Loaded()); }
  ConnectorInstall install{HookLibrary::Recording};
  ConnectorApi &api = install.api;
};

// One export's call with the result and the last error it must give. The
// last error is set to a stray value first, so a call that leaves it alone
// shows.
struct Expected {
  const char *call;
  int (*run)(ConnectorApi &);
  int result;
  DWORD lastError;
};

void ExpectResultsAndReasons(ConnectorApi &api, const std::vector<Expected> &calls) {
  for (const Expected &expected : calls) {
    SetLastError(0xBAD);
    EXPECT_EQ(expected.run(api), expected.result) << expected.call;
    EXPECT_EQ(GetLastError(), expected.lastError) << expected.call;
  }
}

TEST_F(ConnectorWithoutSession, EveryCallReportsThatNothingIsOpen) {
  static const char data[3] = {1, 2, 3};
  static char buffer[64];
  const DWORD notOpen = TORVA_ERROR_NOT_OPEN;
  ExpectResultsAndReasons(
      api, {
               {"Interrupt(0)", [](ConnectorApi &a) { return a.Interrupt(0); }, 0, notOpen},
               {"Interrupt(1)", [](ConnectorApi &a) { return a.Interrupt(1); }, 0, notOpen},
               {"Interrupt(2)", [](ConnectorApi &a) { return a.Interrupt(2); }, 0, notOpen},
               {"kinterrupt(1)", [](ConnectorApi &a) { return a.kinterrupt(1); }, 0, notOpen},
               {"Write", [](ConnectorApi &a) { return a.Write(data, 3, 0); }, -1, notOpen},
               {"Write, ignored argument", [](ConnectorApi &a) { return a.Write(data, 3, 12345); }, -1, notOpen},
               {"kwrite", [](ConnectorApi &a) { return a.kwrite(data, 3); }, -1, notOpen},
               {"Read", [](ConnectorApi &a) { return a.Read(buffer, sizeof buffer, 0); }, -1, notOpen},
               {"kread", [](ConnectorApi &a) { return a.kread(buffer, sizeof buffer, 0); }, -1, notOpen},
               {"KBFormatType", [](ConnectorApi &a) { return a.KBFormatType(1); }, 0, notOpen},
               {"KBAttachDevice", [](ConnectorApi &a) { return a.KBAttachDevice(1); }, 0, notOpen},
               {"ResetCapsLockFlag", [](ConnectorApi &a) { return a.ResetCapsLockFlag(); }, 0, notOpen},
               {"EncryptType", [](ConnectorApi &a) { return a.EncryptType(1); }, 0, notOpen},
               {"Register", [](ConnectorApi &a) { return static_cast<int>(a.Register(nullptr)); }, 1, TORVA_ERROR_NONE},
           });
}

TEST_F(ConnectorWithoutSession, NullArgumentsAreRefusedWithTheirReason) {
  const DWORD invalid = TORVA_ERROR_INVALID_ARGUMENT;
  ExpectResultsAndReasons(
      api, {
               {"Open(NULL)", [](ConnectorApi &a) { return a.Open(nullptr); }, 0, invalid},
               {"kopen(NULL)", [](ConnectorApi &a) { return a.kopen(nullptr); }, 0, invalid},
               {"Write(NULL, 3)", [](ConnectorApi &a) { return a.Write(nullptr, 3, 0); }, 0, invalid},
               {"kwrite(NULL, 3)", [](ConnectorApi &a) { return a.kwrite(nullptr, 3); }, 0, invalid},
               {"Read(NULL, 2048)", [](ConnectorApi &a) { return a.Read(nullptr, 2048, 0); }, -1, invalid},
               {"kread(NULL, 2048)", [](ConnectorApi &a) { return a.kread(nullptr, 2048, 0); }, -1, invalid},
               // Nothing to send from or copy to: not open, as without NULL.
               {"Write(NULL, 0)", [](ConnectorApi &a) { return a.Write(nullptr, 0, 0); }, -1, TORVA_ERROR_NOT_OPEN},
               {"Read(NULL, 0)", [](ConnectorApi &a) { return a.Read(nullptr, 0, 0); }, -1, TORVA_ERROR_NOT_OPEN},
           });
}

TEST_F(ConnectorWithoutSession, CloseReturnsZeroAfterItsDrain) {
  for (auto close : {api.Close, api.kclose}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(close(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  }
}

TEST_F(ConnectorWithoutSession, OpenRejectsBadNamesAndZeroIds) {
  const DWORD malformed = TORVA_ERROR_MALFORMED_NAME;
  const struct {
    const char *name;
    DWORD reason;
  } cases[] = {
      {"TORVA", malformed},
      {"TORVA\\05F9", malformed},
      {"TORVAX\\05F9\\2030", malformed},
      {"\\TORVA\\05F9\\2030", malformed},
      {"TORVA\\05G9\\2030", malformed},
      // An empty ID parses as 0.
      {"TORVA\\\\", TORVA_ERROR_ZERO_ID},
      {"TORVA\\\\2030", TORVA_ERROR_ZERO_ID},
      {"TORVA\\05F9\\", TORVA_ERROR_ZERO_ID},
      {"TORVA\\0\\2030", TORVA_ERROR_ZERO_ID},
      {"TORVA\\05F9\\000", TORVA_ERROR_ZERO_ID},
  };
  for (const auto &c : cases) {
    for (auto open : {api.Open, api.kopen}) {
      SetLastError(0xBAD);
      EXPECT_EQ(open(c.name), 0) << c.name;
      EXPECT_EQ(GetLastError(), c.reason) << c.name;
    }
  }
  SetLastError(0xBAD);
  EXPECT_EQ(api.Close(), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(TORVA_ERROR_NOT_OPEN));
}

TEST_F(ConnectorWithoutSession, OpenOfAnAbsentKeyboardFailsAndCloseCleansUp) {
  // No HID interface carries these IDs, on the simulated machine and under
  // Wine alike. The device monitor runs from Open to Close all the same,
  // with its hidden window.
  SetLastError(0xBAD);
  EXPECT_EQ(api.Open("TORVA\\05F9\\2030"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(TORVA_ERROR_DEVICE_NOT_CONNECTED));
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
