// Why a call failed, as the host reads it with GetLastError right after the
// call: each export's reasons in an open session, after a loss of the
// keyboard, and with a hook library that is missing or incomplete. Before
// every call the last error is set to a stray value, so that a call that
// leaves it alone shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

constexpr DWORD kStray = 0xBAD;

struct Expected {
  const char *call;
  std::function<int()> run;
  int result;
  DWORD lastError;
};

void ExpectResultsAndReasons(const std::vector<Expected> &calls) {
  for (const Expected &expected : calls) {
    SetLastError(kStray);
    EXPECT_EQ(expected.run(), expected.result) << expected.call;
    EXPECT_EQ(GetLastError(), expected.lastError) << expected.call;
  }
}

class LastErrorInSession : public SimulatedMachine {
 protected:
  void SetUp() override {
    keyboard = winsim_plug(kVendor, kProduct, kReportLength);
    ASSERT_TRUE(install.Loaded());
    SetLastError(kStray);
    ASSERT_EQ(api.Open(kKeyboardName), 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(TORVA_ERROR_NONE));
    ASSERT_TRUE(hook.Loaded());
  }
  void TearDown() override { api.Close(); }

  // Makes every setupHook queue one entry of `length` recorded bytes.
  void QueueEntryOnSetup(int length) {
    hook.Control().appendLength = length;
    hook.Control().appendOnSetup = 1;
  }

  ConnectorInstall install{HookLibrary::Recording};
  ConnectorApi &api = install.api;
  HookDouble hook{install};
  int keyboard = 0;
  char buffer[64] = {};
  const char command[20] = {2, 'S', 'T', 'A', 'T', 'U', 'S', 3};
};

TEST_F(LastErrorInSession, SuccessClearsItAndEachFailureNamesItsReason) {
  ExpectResultsAndReasons({
      {"Open again", [&] { return api.Open(kKeyboardName); }, 0, TORVA_ERROR_ALREADY_OPEN},
      {"Write", [&] { return api.Write(command, 8, 0); }, 8, TORVA_ERROR_NONE},
      {"Write of nothing", [&] { return api.Write(command, 0, 0); }, 0, TORVA_ERROR_NONE},
      {"Write, negative length", [&] { return api.Write(command, -1, 0); }, 0, TORVA_ERROR_INVALID_ARGUMENT},
      {"Read, nothing came", [&] { return api.Read(buffer, sizeof buffer, 0); }, 0, TORVA_ERROR_TIMEOUT},
      {"Interrupt(0)", [&] { return api.Interrupt(0); }, 1, TORVA_ERROR_NONE},
      {"Interrupt(1)", [&] { return api.Interrupt(1); }, 1, TORVA_ERROR_NONE},
      {"Interrupt(7)", [&] { return api.Interrupt(7); }, 0, TORVA_ERROR_INVALID_ARGUMENT},
      {"KBFormatType, the library's 0",
       [&] {
         hook.SetResult(kKBFormatType, 0);
         return api.KBFormatType(3);
       },
       0, TORVA_ERROR_NONE},
      {"KBAttachDevice, hook not installed",
       [&] {
         hook.SetResult(kSetupHook, 0);
         return api.KBAttachDevice(1);
       },
       1, TORVA_ERROR_HOOK_NOT_INSTALLED},
      {"Read, hook not installed", [&] { return api.Read(buffer, sizeof buffer, 0); }, TORVA_HOOK_SETUP_FAILED,
       TORVA_ERROR_HOOK_NOT_INSTALLED},
      {"Read, hook not removed",
       [&] {
         hook.SetResult(kSetupHook, 1);
         hook.SetResult(kUninstallHook, 0);
         return api.Read(buffer, sizeof buffer, 0);
       },
       TORVA_HOOK_REMOVE_FAILED, TORVA_ERROR_HOOK_NOT_REMOVED},
      {"Read, entry longer than the buffer",
       [&] {
         hook.SetResult(kUninstallHook, 1);
         QueueEntryOnSetup(16);
         return api.Read(buffer, 15, 1000);
       },
       TORVA_NOT_OPEN, TORVA_ERROR_BUFFER_TOO_SMALL},
      {"Read, entry of impossible length",
       [&] {
         QueueEntryOnSetup(5000);
         return api.Read(buffer, sizeof buffer, 1000);
       },
       TORVA_NOT_OPEN, TORVA_ERROR_BAD_ENTRY},
      {"Read, an entry that fits",
       [&] {
         QueueEntryOnSetup(16);
         return api.Read(buffer, sizeof buffer, 1000);
       },
       16, TORVA_ERROR_NONE},
      {"Read, an empty entry into no buffer",
       [&] {
         QueueEntryOnSetup(0);
         return api.Read(nullptr, 0, 1000);
       },
       0, TORVA_ERROR_NONE},
      {"Close", [&] { return api.Close(); }, 1, TORVA_ERROR_NONE},
      {"Close again", [&] { return api.Close(); }, 0, TORVA_ERROR_NOT_OPEN},
      {"Write after Close", [&] { return api.Write(command, 8, 0); }, -1, TORVA_ERROR_NOT_OPEN},
  });
}

TEST_F(LastErrorInSession, AWriteWhoseReportTheKeyboardRefusedKeepsItsLengthAndSaysWhy) {
  ASSERT_EQ(winsim_fail("HidD_SetFeature", 1), 1);
  ExpectResultsAndReasons({
      {"first report refused", [&] { return api.Write(command, 20, 0); }, 20, ERROR_GEN_FAILURE},
      {"all reports taken", [&] { return api.Write(command, 20, 0); }, 20, TORVA_ERROR_NONE},
  });
}

TEST_F(LastErrorInSession, ReadsThatWaitAreBusyForOthersAndInterruptedForThemselves) {
  int waitingResult = 0;
  DWORD waitingReason = 0;
  std::thread waiting([&] {
    SetLastError(kStray);
    waitingResult = api.Read(buffer, sizeof buffer, TORVA_INFINITE);
    waitingReason = GetLastError();  // the waiting thread's own last error
  });
  // Once the hook is installed the Read has begun: a second Read is busy,
  // and an Interrupt from then on is this Read's, wherever the Read is.
  while (hook.Calls(kSetupHook) == 0) Sleep(1);
  char other[8];
  ExpectResultsAndReasons({
      {"second Read", [&] { return api.Read(other, sizeof other, 0); }, TORVA_NOT_OPEN, TORVA_ERROR_BUSY},
      {"Interrupt(1)", [&] { return api.Interrupt(1); }, 1, TORVA_ERROR_NONE},
  });
  waiting.join();
  EXPECT_EQ(waitingResult, TORVA_INTERRUPTED);
  EXPECT_EQ(waitingReason, static_cast<DWORD>(TORVA_ERROR_INTERRUPTED));
}

std::atomic<int> lossesHeard{0};
int TORVA_CALL CountLosses(int state, int) {
  if (state == TORVA_DEVICE_LOST) lossesHeard += 1;
  return 0;
}

TEST_F(LastErrorInSession, AfterTheKeyboardIsLostCallsSayItIsNotConnected) {
  lossesHeard = 0;
  ASSERT_EQ(api.Register(&CountLosses), 1);
  winsim_unplug(keyboard);
  // The detach closes the interrupt event last, after the callback returned.
  const auto start = std::chrono::steady_clock::now();
  while ((lossesHeard.load() == 0 || api.Interrupt(0) != 0) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    Sleep(5);
  }
  ASSERT_EQ(lossesHeard.load(), 1);
  const DWORD gone = TORVA_ERROR_DEVICE_NOT_CONNECTED;
  ExpectResultsAndReasons({
      {"Write", [&] { return api.Write(command, 8, 0); }, -1, gone},
      {"Read", [&] { return api.Read(buffer, sizeof buffer, 0); }, -1, gone},
      {"Interrupt(1), no event left", [&] { return api.Interrupt(1); }, 0, TORVA_ERROR_NOT_OPEN},
      {"KBFormatType, no library left", [&] { return api.KBFormatType(1); }, 0, TORVA_ERROR_NOT_OPEN},
  });
}

// Reports longer than 256 bytes cannot be framed: nothing is sent, and the
// reason says the collection's reports are unusable, not success.
TEST(LastErrorOfWrite, FeatureReportsTooLongToFrameGiveZeroAndSayWhy) {
  winsim_reset();
  const int keyboard = winsim_plug(kVendor, kProduct, 300);
  ConnectorInstall install{HookLibrary::Recording};
  ASSERT_TRUE(install.Loaded());
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  const unsigned char command[3] = {2, 0x53, 3};
  SetLastError(kStray);
  EXPECT_EQ(install.api.Write(command, sizeof command, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(TORVA_ERROR_NO_FEATURE_REPORTS));
  EXPECT_EQ(winsim_feature_sent(keyboard, nullptr, 0), 0);
  install.api.Close();
}

TEST(LastErrorOfOpen, NamesAHookLibraryThatIsMissingOrIncomplete) {
  const struct {
    HookLibrary hook;
    DWORD reason;
  } cases[] = {
      {HookLibrary::None, TORVA_ERROR_HOOK_LIBRARY_MISSING},
      {HookLibrary::NoClearData, TORVA_ERROR_HOOK_ENTRY_MISSING},
  };
  for (const auto &c : cases) {
    winsim_reset();
    winsim_plug(kVendor, kProduct, kReportLength);
    ConnectorInstall install{c.hook};
    ASSERT_TRUE(install.Loaded());
    SetLastError(kStray);
    EXPECT_EQ(install.api.Open(kKeyboardName), 0);
    EXPECT_EQ(GetLastError(), c.reason);
    install.api.Close();
  }
  winsim_reset();
}

TEST(LastErrorOfPassThrough, NamesACallTheHookLibraryLacks) {
  winsim_reset();
  winsim_plug(kVendor, kProduct, kReportLength);
  {
    ConnectorInstall install{HookLibrary::RequiredOnly};
    ASSERT_TRUE(install.Loaded());
    ASSERT_EQ(install.api.Open(kKeyboardName), 1);
    ConnectorApi &api = install.api;
    const DWORD lacking = TORVA_ERROR_HOOK_ENTRY_MISSING;
    ExpectResultsAndReasons({
        {"KBFormatType", [&] { return api.KBFormatType(1); }, 0, lacking},
        {"KBAttachDevice", [&] { return api.KBAttachDevice(1); }, 0, lacking},
        {"ResetCapsLockFlag", [&] { return api.ResetCapsLockFlag(); }, 0, lacking},
        {"EncryptType", [&] { return api.EncryptType(1); }, 0, lacking},
    });
    api.Close();
  }
  winsim_reset();
}

}  // namespace
}  // namespace torva::test
