// The host's attach callback is declared cdecl, but a host may hand over one
// of the stdcall convention (a .NET delegate without
// CallingConvention.Cdecl): it removes its own two arguments, and called as
// cdecl it would leave the monitor thread's stack pointer 8 bytes off. Both
// conventions are heard, both states, and the monitor and the session go on
// working after them.
// Windows only: one calling convention elsewhere. On 64-bit Windows there is
// one as well (__stdcall is ignored, the caller always owns the stack), so
// there the stack-pointer check does not apply and only the session runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor_window.h"
#include "platform/host_callback.h"
#include "platform/win32.h"
#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

std::atomic<int> losses{0};
std::atomic<int> returns{0};

int Count(int state) {
  (state == TORVA_DEVICE_LOST ? losses : returns) += 1;
  return 0;
}
int __cdecl CdeclCallback(int state, int /*arg*/) { return Count(state); }
int __stdcall StdcallCallback(int state, int /*arg*/) { return Count(state); }

#if defined(__i386__)
// The stack pointer of the calling thread around one call through the
// connector's callback routine: a stdcall callback must leave it as a cdecl
// one does. (Frames that restore the stack pointer from their frame pointer
// may hide an imbalance for a while, so it is checked at the call itself.)
template <class Callback>
ptrdiff_t StackMovedByCall(Callback callback) {
  uintptr_t before = 0;
  uintptr_t after = 0;
  asm volatile("movl %%esp, %0" : "=r"(before));
  CallHostCallback(reinterpret_cast<TorvaAttachCallback>(callback), TORVA_DEVICE_LOST, 0);
  asm volatile("movl %%esp, %0" : "=r"(after));
  return static_cast<ptrdiff_t>(after - before);
}

TEST(CallbackConvention, EitherConventionLeavesTheStackPointerAsItWas) {
  losses = 0;
  EXPECT_EQ(StackMovedByCall(&CdeclCallback), 0);
  EXPECT_EQ(StackMovedByCall(&StdcallCallback), 0);
  EXPECT_EQ(losses.load(), 2);
}
#endif  // __i386__

class CallbackConventionInSession : public SimulatedMachine {};

TEST_F(CallbackConventionInSession, EitherConventionIsHeardAndTheMonitorGoesOn) {
  const struct {
    const char *label;
    TorvaAttachCallback callback;
  } cases[] = {
      {"cdecl", &CdeclCallback},
      {"stdcall", reinterpret_cast<TorvaAttachCallback>(&StdcallCallback)},
  };
  for (const auto &c : cases) {
    winsim_reset();  // the last case's keyboard goes too
    losses = 0;
    returns = 0;
    ConnectorInstall install{HookLibrary::Real};
    ASSERT_TRUE(install.Loaded()) << c.label;
    ASSERT_EQ(install.api.Register(c.callback), 1) << c.label;
    int keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
    ASSERT_EQ(install.api.Open(kKeyboardName), 1) << c.label;
    ASSERT_TRUE(Eventually(&MonitorWindowReady)) << c.label;
    // Three losses and returns: a stack 8 bytes off after each call would
    // have ended the monitor thread long before the last.
    for (int round = 1; round <= 3; ++round) {
      ASSERT_EQ(winsim_unplug(keyboard), 1);
      ASSERT_TRUE(Eventually([&] { return losses.load() == round; })) << c.label << " loss " << round;
      keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
      ASSERT_TRUE(Eventually([&] { return returns.load() == round; })) << c.label << " return " << round;
    }
    const unsigned char command[] = {0x02, 0x41, 0x03};
    EXPECT_EQ(install.api.Write(command, sizeof command, 0), 3) << c.label;
    EXPECT_NE(install.api.Close(), 0) << c.label;
  }
}

}  // namespace
}  // namespace torva::test
