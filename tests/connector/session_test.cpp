// Open, Close, Write and Interrupt through the exports, against a simulated
// keyboard: what a session binds, what it leaves behind, and where the hook
// library may come from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

// The device monitor's thread holds a reference to the connector's module
// from Open until Close.
constexpr int kMonitorReference = 1;

struct Counts {
  int handles = winsim_live_handles();
  int threads = winsim_live_threads();
  int modules = winsim_loaded_modules();
};

void ExpectSameCounts(const Counts &before) {
  const Counts now;
  EXPECT_EQ(now.handles, before.handles);
  EXPECT_EQ(now.threads, before.threads);
  EXPECT_EQ(now.modules, before.modules);
}

std::vector<unsigned char> SentReports(int device) {
  std::vector<unsigned char> sent(4096);
  const int total = winsim_feature_sent(device, sent.data(), static_cast<unsigned>(sent.size()));
  sent.resize(static_cast<size_t>(total));
  return sent;
}

class Session : public SimulatedMachine {
 protected:
  int keyboard = winsim_plug(kVendor, kProduct, kReportLength);
};

TEST_F(Session, OpenBindsAndCloseReleasesEverything) {
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;

  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference + 1);  // and the hook library
  EXPECT_EQ(install.api.Interrupt(0), 1);
  EXPECT_EQ(install.api.Interrupt(1), 1);
  EXPECT_EQ(install.api.Interrupt(2), 0);

  EXPECT_NE(install.api.Close(), 0);
  ExpectSameCounts(loaded);
  EXPECT_EQ(install.api.Close(), 0);
  EXPECT_EQ(install.api.Interrupt(0), 0);
}

TEST_F(Session, OpenWhileOpenIsRefusedAndLeavesTheSessionAsItWas) {
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  const Counts open;

  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(install.api.kopen("TORVA\\05F9\\640"), 0);
  ExpectSameCounts(open);
  EXPECT_EQ(install.api.Interrupt(0), 1);
  const unsigned char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(install.api.kwrite(data, 4), 4);

  EXPECT_NE(install.api.Close(), 0);
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);  // after Close a new session opens
  EXPECT_NE(install.api.Close(), 0);
}

TEST_F(Session, WriteFramesTwentyBytesIntoThreeReports) {
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  unsigned char data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(0xA0 + i);

  EXPECT_EQ(install.api.Write(data, 20, 777), 20);
  const std::vector<unsigned char> expected = {0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  //
                                               0x00, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  //
                                               0x00, 0xB0, 0xB1, 0xB2, 0xB3, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(SentReports(keyboard), expected);
  install.api.Close();
}

TEST_F(Session, SettleDelayFromTheRegistryHoldsEveryWrite) {
  const DWORD delayMs = 100;
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\opos_common\\torva", "DELAY", REG_DWORD, &delayMs, sizeof delayMs), 1);
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);

  const unsigned char data[20] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(install.api.kwrite(data, 20), 20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  install.api.Close();
}

TEST_F(Session, WithoutAHookLibraryOpenFailsButTheKeyboardStaysOpen) {
  ConnectorInstall install(HookLibrary::None);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;

  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference);  // no hook library
  const unsigned char data[3] = {7, 8, 9};
  EXPECT_EQ(install.api.Write(data, 3, 0), 3);
  EXPECT_EQ(SentReports(keyboard).size(), kReportLength);
  char buffer[64];
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(install.api.Close(), 0);
  EXPECT_EQ(install.api.Write(data, 3, 0), -1);
  ExpectSameCounts(loaded);
}

TEST_F(Session, AHookLibraryMissingARequiredEntryIsReleased) {
  ConnectorInstall install(HookLibrary::NoClearData);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;

  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference);  // no hook library
  char buffer[64];
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(install.api.Close(), 0);
  ExpectSameCounts(loaded);
}

TEST_F(Session, AHookLibraryInTheCurrentDirectoryIsNeverLoaded) {
  ConnectorInstall install(HookLibrary::None);
  ASSERT_TRUE(install.Loaded());
  ScratchDirectory planted;
  const std::string fileName = ModuleFileName("TorvaKeyHook");
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), planted.Path() + fileName));
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), planted.Path() + ModuleFileName("CardWedgeHook")));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(planted.Path().c_str()), 0);
  const Counts loaded;

  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference);  // no hook library
  EXPECT_EQ(install.api.Close(), 0);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(Session, TheSecondNameIsBoundWhenTheFirstIsAbsent) {
  ConnectorInstall install(HookLibrary::None);
  ASSERT_TRUE(install.Loaded());
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), install.Directory() + ModuleFileName("CardWedgeHook")));
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_NE(install.api.Close(), 0);
}

TEST_F(Session, TheFirstNameIsBoundWhenBothArePresent) {
  // The second name holds a library that Open cannot bind; the first is
  // complete.
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  ASSERT_TRUE(
      CopyFile(HookLibraryFile(HookLibrary::NoClearData), install.Directory() + ModuleFileName("CardWedgeHook")));
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_NE(install.api.Close(), 0);
}

TEST_F(Session, AHookLibraryOnlyInTheSystemDirectoryIsBoundOnEveryWindows) {
#ifdef _WIN32
  GTEST_SKIP() << "the system directory is the Wine prefix's own and cannot be chosen";
#endif
  ScratchDirectory system;
  ASSERT_EQ(winsim_set_system_directory(system.Path().c_str()), 1);
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), system.Path() + ModuleFileName("TorvaKeyHook")));
  // Older Windows versions refuse LoadLibraryExA's search flags outright.
  ASSERT_EQ(winsim_fail("LoadLibraryExA", 1000), 1);
  ConnectorInstall install(HookLibrary::None);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference + 1);
  EXPECT_NE(install.api.Close(), 0);
  ExpectSameCounts(loaded);
}

// Close called on another thread while Open is still searching (a slow
// search, here one whose device list comes late), and Open slow to bind the
// hook library after it: Close waits for the Open and closes all of it, and
// the next Open is not refused.
TEST_F(Session, CloseDuringAnOpenClosesWhatTheOpenOpened) {
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;
  ASSERT_EQ(winsim_delay("SetupDiGetClassDevsA", 1, 300), 1);
  // Under Wine LoadLibraryA is the system's own and only the search is slow.
  if (Injectable("LoadLibraryA")) {
    ASSERT_EQ(winsim_delay("LoadLibraryA", 1, 300), 1);
  }
  int opened = -1;
  std::thread opener([&] { opened = install.api.Open(kKeyboardName); });
  // Once its monitor has a window the Open is under way: it holds the
  // session until it returns, and searches (held back) right after.
  EXPECT_TRUE(Eventually([] { return FindWindowA("STATIC", "Device_Monitor") != nullptr; }))
      << "the Open never started its monitor";
  const int closed = install.api.Close();
  opener.join();

  EXPECT_EQ(opened, 1);
  EXPECT_NE(closed, 0);  // it closed the interrupt event the Open created
  EXPECT_EQ(install.api.Interrupt(0), 0);
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), -1);
  ExpectSameCounts(loaded);
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_NE(install.api.Close(), 0);
  ExpectSameCounts(loaded);
}

TEST_F(Session, AnAbsentKeyboardFailsOpenAndCloseCleansUp) {
  winsim_unplug(keyboard);
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);  // refused, no second monitor
  EXPECT_EQ(install.api.Close(), 0);
  ExpectSameCounts(loaded);
}

TEST_F(Session, AFailedInterruptEventUnbindsTheHookLibrary) {
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  const Counts loaded;
  TORVA_SKIP_UNLESS_INJECTABLE("CreateEventA");
  ASSERT_EQ(winsim_fail("CreateEventA", 1), 1);
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  EXPECT_EQ(winsim_loaded_modules(), loaded.modules + kMonitorReference);  // no hook library
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), 1);  // the keyboard itself is open
  EXPECT_EQ(install.api.Close(), 0);
  ExpectSameCounts(loaded);
}

}  // namespace
}  // namespace torva::test
