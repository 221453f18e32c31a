// The four keyboard-mode calls reach the hook library's entry points of the
// same names while a session is bound, and nothing otherwise.
#include <gtest/gtest.h>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

void ExpectEveryCallGivesZero(ConnectorApi &api) {
  EXPECT_EQ(api.KBFormatType(1), 0);
  EXPECT_EQ(api.KBAttachDevice(1), 0);
  EXPECT_EQ(api.ResetCapsLockFlag(), 0);
  EXPECT_EQ(api.EncryptType(1), 0);
}

class PassThrough : public SimulatedMachine {
 protected:
  void SetUp() override {
    winsim_plug(kVendor, kProduct, kReportLength);
    ASSERT_TRUE(install.Loaded());
    ASSERT_EQ(install.api.Open(kKeyboardName), 1);
    ASSERT_TRUE(hook.Loaded());
    hook.ClearLog();
  }
  void TearDown() override { install.api.Close(); }

  ConnectorInstall install{HookLibrary::Recording};
  HookDouble hook{install};
};

TEST_F(PassThrough, IntegerCallsPassArgumentAndResultUnchanged) {
  struct Case {
    const char *name;
    HookEntry entry;
    int (*call)(ConnectorApi &, int);
  };
  const Case cases[] = {
      {"KBFormatType", kKBFormatType, [](ConnectorApi &api, int value) { return api.KBFormatType(value); }},
      {"EncryptType", kEncryptType, [](ConnectorApi &api, int value) { return api.EncryptType(value); }},
  };
  for (const Case &c : cases) {
    hook.SetResult(c.entry, -12345);
    EXPECT_EQ(c.call(install.api, -7), -12345) << c.name;
    EXPECT_EQ(hook.Control().lastArgument[c.entry].load(), -7) << c.name;
  }
  hook.SetResult(kResetCapsLockFlag, 77);
  EXPECT_EQ(install.api.ResetCapsLockFlag(), 77);
  EXPECT_EQ(hook.Log(), "FER");
}

TEST_F(PassThrough, KBAttachDeviceInstallsTheHookAroundItAndReportsTheRemoval) {
  hook.SetResult(kKBAttachDevice, 9);
  hook.SetResult(kUninstallHook, 5);
  EXPECT_EQ(install.api.KBAttachDevice(-3), 5);
  EXPECT_EQ(hook.Log(), "SAU");
  EXPECT_EQ(hook.Control().lastArgument[kKBAttachDevice].load(), -3);
  EXPECT_NE(hook.Control().lastQueue.load(), nullptr);
}

TEST_F(PassThrough, KBAttachDeviceSkipsTheCallWhenTheHookCannotBeInstalled) {
  hook.SetResult(kSetupHook, 0);
  hook.SetResult(kUninstallHook, 0);
  EXPECT_EQ(install.api.KBAttachDevice(1), 0);
  EXPECT_EQ(hook.Log(), "SU");
}

TEST_F(PassThrough, AfterCloseNothingIsCalled) {
  install.api.Close();
  hook.ClearLog();
  ExpectEveryCallGivesZero(install.api);
  EXPECT_EQ(hook.Log(), "");
}

class PassThroughWithoutOptionalEntries : public SimulatedMachine {
 protected:
  ConnectorInstall install{HookLibrary::RequiredOnly};
};

TEST_F(PassThroughWithoutOptionalEntries, EveryCallGivesZeroAndInstallsNothing) {
  winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(install.Loaded());
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  HookDouble hook(install);
  ASSERT_TRUE(hook.Loaded());
  hook.ClearLog();
  ExpectEveryCallGivesZero(install.api);
  EXPECT_EQ(hook.Log(), "");
  EXPECT_NE(install.api.Close(), 0);
}

}  // namespace
}  // namespace torva::test
