// The hook library as a module, on both platforms: its entry points and
// their values, and its capture thread keeping the module loaded after the
// connector has freed it, until the thread ends itself.
#include <gtest/gtest.h>

#include <string>

#include "hook_library.h"
#include "support/scratch_directory.h"

namespace torva::test {
namespace {

TEST(HookLibraryTest, KeyboardCallsReturnTheirDocumentedValues) {
  LoadedHookLibrary hook;
  ASSERT_TRUE(hook.Loaded());
  EXPECT_EQ(hook.entry.Delete(), 0);
  EXPECT_EQ(hook.entry.ResetCapsLockFlag(), 1);
  EXPECT_EQ(hook.entry.KBAttachDevice(7), 1);
  EXPECT_EQ(hook.entry.clearData(), 1);
  EXPECT_EQ(hook.entry.uninstallHook(), 1) << "also when never armed";
  struct {
    int value;
    int accepted;
  } const cases[] = {{0, 1}, {1, 0}, {-1, 0}, {2, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(hook.entry.KBFormatType(c.value), c.accepted) << "format " << c.value;
    EXPECT_EQ(hook.entry.EncryptType(c.value), c.accepted) << "encryption " << c.value;
  }
  EXPECT_EQ(hook.entry.setupHook(nullptr), 0) << "no queue, nothing to capture into";
}

TEST(HookLibraryTest, CaptureThreadKeepsTheModuleLoadedUntilItEndsItself) {
  const std::string path = BuildDirectory() + "TorvaKeyHook.dll";
  CaptureQueue queue;
  {
    LoadedHookLibrary hook;
    ASSERT_TRUE(hook.Loaded());
    ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);
    ASSERT_EQ(hook.entry.uninstallHook(), 1);
  }
  // Freed by its loader, the module lives on for its thread...
  EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
  // ...which ends itself after an idle spell and takes the module with it.
  EXPECT_TRUE(Eventually([&] { return GetModuleHandleA(path.c_str()) == nullptr; }, 10000));
}

}  // namespace
}  // namespace torva::test
