// The failure paths of a device monitor over the simulator: the injected
// failures of its window calls, which fail as Windows' do, and the message
// box it shows then, which the simulator records and answers at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/win32.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace {

const GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

LRESULT CALLBACK ReplacementProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

using torva::test::MessageBoxes;

class MonitorFailureTest : public torva::test::SimulatedMachine {
 protected:
  MonitorFailureTest() {
    window_ = CreateWindowExA(0, "STATIC", "Torva_Failure_Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~MonitorFailureTest() override {
    DestroyWindow(window_);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HWND window_ = nullptr;
};

TEST_F(MonitorFailureTest, InjectedFailuresOfTheWindowCallsFailAsWindowsDoesAndChangeNothing) {
  ASSERT_NE(window_, nullptr);
  const WNDPROC staticProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC));
  const auto procedureIs = [&](WNDPROC expected) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC)) == expected;
  };
  HDEVNOTIFY notification = nullptr;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidClass;
  int handlesBefore = 0;

  const struct {
    const char *function;
    const char *call;
    DWORD error;
    std::function<bool()> attempt;    // true when the call succeeded
    std::function<bool()> leftAlone;  // after a failed attempt: nothing changed
    std::function<void()> undo;       // after a successful attempt
  } cases[] = {
      {"CreateWindowExA", "CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY,
       [] {
         return CreateWindowExA(0, "STATIC", "Torva_Made", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr) !=
                nullptr;
       },
       [] { return FindWindowA("STATIC", "Torva_Made") == nullptr; },
       [] { DestroyWindow(FindWindowA("STATIC", "Torva_Made")); }},
      // The pointer-sized form, which a 64-bit build uses, has the same failure point.
      {"SetWindowLongA", "SetWindowLongPtrA", ERROR_ACCESS_DENIED,
       [&] { return SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReplacementProcedure)) != 0; },
       [&] { return procedureIs(staticProcedure); },
       [&] { SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(staticProcedure)); }},
      {"SetWindowLongA", "SetWindowLongA", ERROR_ACCESS_DENIED,
       [&] { return SetWindowLongA(window_, GWLP_USERDATA, 7) == 0 && GetLastError() == ERROR_SUCCESS; },
       [&] { return GetWindowLongPtrA(window_, GWLP_USERDATA) == 0; },
       [&] { SetWindowLongA(window_, GWLP_USERDATA, 0); }},
      {"RegisterDeviceNotificationA", "RegisterDeviceNotificationA", ERROR_NOT_ENOUGH_MEMORY,
       [&] {
         handlesBefore = winsim_live_handles();
         notification = RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
         return notification != nullptr;
       },
       [&] { return winsim_live_handles() == handlesBefore; }, [&] { UnregisterDeviceNotification(notification); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(winsim_fail(c.function, 1), 1);
    SetLastError(0);
    EXPECT_FALSE(c.attempt());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(c.leftAlone());
    // One failure was armed: the next call goes through.
    EXPECT_TRUE(c.attempt());
    c.undo();
  }
}

TEST_F(MonitorFailureTest, MessageBoxesAreRecordedAnsweredAtOnceAndQuietUnlessAskedToEcho) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Fail to start.", "ERROR Test", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(window_, nullptr, nullptr, MB_OK), IDOK);  // Windows titles it "Error"
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(MessageBoxes(), "ERROR Test: Fail to start.\nError: \n");

  // A short buffer takes what fits; the result is the whole length.
  char shortBuffer[6];
  EXPECT_EQ(winsim_message_boxes(shortBuffer, sizeof shortBuffer), 35);
  EXPECT_STREQ(shortBuffer, "ERROR");

  // Only the test's own thread runs while the variable changes.
  setenv("WINSIM_MESSAGE_BOX_ECHO", "1", 1);  // NOLINT(concurrency-mt-unsafe)
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "echoed", "ERROR Test", MB_OK);
  const std::string echoed = testing::internal::GetCapturedStderr();
  unsetenv("WINSIM_MESSAGE_BOX_ECHO");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(echoed, "ERROR Test: echoed\n");

  winsim_reset();
  EXPECT_EQ(winsim_message_boxes(nullptr, 0), 0) << "a reset forgets the boxes";
}

}  // namespace
