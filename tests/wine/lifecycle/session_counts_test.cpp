// A whole session on the real DLL gives back every handle, thread and module
// reference it took: the process's counts before Open equal those after
// Close once the last thread the session started (reader threads, the hook
// library's capture thread, which ends two seconds after the last Read) has
// ended. The session touches every part that holds something: the monitor
// and its window, the device handle, a Write, a Read answered, a swipe
// through the hook library, the keyboard's loss and return heard by the
// host's callback.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "../monitor_window.h"
#include "keyboard_transaction.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

struct Counts {
  int handles = winsim_live_handles();
  int threads = winsim_live_threads();
  int modules = winsim_loaded_modules();

  bool operator==(const Counts &other) const {
    return handles == other.handles && threads == other.threads && modules == other.modules;
  }
  std::string Text() const {
    return std::to_string(handles) + " handles, " + std::to_string(threads) + " threads, " + std::to_string(modules) +
           " module references";
  }
};

// Atomics rather than a mutex: a contended mutex of the runtime keeps an
// event for its life, which the handle count would show.
std::atomic<int> losses{0};
std::atomic<int> returns{0};

int TORVA_CALL CountStates(int state, int /*arg*/) {
  (state == TORVA_DEVICE_LOST ? losses : returns).fetch_add(1);
  return 0;
}

using SessionCounts = SimulatedMachine;

TEST_F(SessionCounts, AfterCloseAndItsThreadsTheCountsAreThoseOfBeforeOpen) {
  ConnectorInstall install{HookLibrary::Real};
  ASSERT_TRUE(install.Loaded());
  int keyboard = PlugTaughtKeyboard();
  ASSERT_NE(keyboard, 0);
  ASSERT_EQ(install.api.Register(&CountStates), 1);
  // Wine's user32 takes a reference on imm32.dll for good at the first
  // SendInput of a process: a key pressed and released first keeps it out
  // of the counts.
  ASSERT_EQ(winsim_key_event(VK_SHIFT, 0), 1);
  ASSERT_EQ(winsim_key_event(VK_SHIFT, 1), 1);
  const Counts beforeOpen;

  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  ASSERT_TRUE(Eventually(&MonitorWindowReady));
  EXPECT_EQ(WriteAndReadAnswer(install.api), "");
  EXPECT_EQ(ReadSwipe(install.api), "");
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return losses == 1; }));
  keyboard = PlugTaughtKeyboard();
  ASSERT_NE(keyboard, 0);
  ASSERT_TRUE(Eventually([] { return returns == 1; }));
  EXPECT_EQ(WriteAndReadAnswer(install.api), "") << "on the returned keyboard";
  EXPECT_NE(install.api.Close(), 0);

  // Right after Close the last reader thread and the hook library's capture
  // thread may still run, and the counts show them. (A GoogleTest failure
  // reported now would start GoogleTest's own watcher thread, with a handle,
  // on this thread and blur the figures: the one check comes at the end.)
  const Counts afterClose;
  Counts settled;
  EXPECT_TRUE(Eventually([&] { return (settled = Counts()) == beforeOpen; }, 10000))
      << "before Open: " << beforeOpen.Text() << "; right after Close: " << afterClose.Text()
      << "; at the end: " << settled.Text();
}

}  // namespace
}  // namespace torva::test
