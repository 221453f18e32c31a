// The keyboard comes and goes: the device monitor's debugger lines, the
// connection supervisor's loss and return, and what the host hears and can
// do meanwhile, through the exports and the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/hook_double.h"
#include "support/product_hook.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;

// What the host's callback heard, and a way to act inside it.
struct Heard {
  std::mutex lock;
  std::vector<std::pair<int, int>> calls;  // (state, arg)
  std::vector<Clock::time_point> returned;
  int delayMs = 0;
  ConnectorApi *closeFromInside = nullptr;  // Close in the state-0 callback
  int closedInside = -1;
  ConnectorApi *openFromInside = nullptr;  // Open in the state-1 callback
  int openedInside = -1;
  bool windowLeftInside = false;  // the monitor's window after that Close
  bool reopenAfterClose = false;  // and Open after that Close
  int reopenedInside = -1;
  std::string linesAtReturn;  // the debugger lines when the state-1 callback ran
};
Heard heard;

int TORVA_CALL Callback(int state, int arg) {
  if (heard.delayMs > 0) Sleep(static_cast<DWORD>(heard.delayMs));
  if (state == 0 && heard.closeFromInside != nullptr) {
    heard.closedInside = heard.closeFromInside->Close();
    heard.windowLeftInside = FindWindowA("STATIC", "Device_Monitor") != nullptr;
    if (heard.reopenAfterClose) heard.reopenedInside = heard.closeFromInside->Open(kKeyboardName);
  }
  if (state == 1 && heard.openFromInside != nullptr) heard.openedInside = heard.openFromInside->Open(kKeyboardName);
  const std::string lines = DebugOutput();
  std::lock_guard<std::mutex> held(heard.lock);
  if (state == 1) heard.linesAtReturn = lines;
  heard.calls.emplace_back(state, arg);
  heard.returned.push_back(Clock::now());
  return 0;
}

std::vector<std::pair<int, int>> Calls() {
  std::lock_guard<std::mutex> held(heard.lock);
  return heard.calls;
}

constexpr const char *kLoss = "Check handle attribute : FAIL, device is removed.\n";
constexpr const char *kRemove = "--------------- Remove\n";
constexpr const char *kArrival = "-------------- Arrival\n";

// The broadcasts of winsim_plug, winsim_unplug, winsim_suspend and
// winsim_resume are sent messages: each returns once the monitor has
// handled them, and what the monitor does about one (its debugger lines,
// the search, the host's callback) is done by then. So what a broadcast did
// not bring about is checked right after it.
class Supervision : public SimulatedMachine {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> held(heard.lock);
    heard.calls.clear();
    heard.returned.clear();
    heard.delayMs = 0;
    heard.closeFromInside = nullptr;
    heard.closedInside = -1;
    heard.openFromInside = nullptr;
    heard.openedInside = -1;
    heard.linesAtReturn.clear();
    heard.reopenAfterClose = false;
    heard.reopenedInside = -1;
    heard.windowLeftInside = false;
    ASSERT_TRUE(install.Loaded());
  }
  void TearDown() override {
    install.api.Close();
    EXPECT_TRUE(Eventually([&] { return winsim_live_threads() == threadsAtStart; }, 10000));
  }
  void OpenKeyboard() {
    keyboard = winsim_plug(kVendor, kProduct, kReportLength);
    ASSERT_EQ(install.api.Open(kKeyboardName), 1);  // and the monitor listens
  }

  int threadsAtStart = winsim_live_threads();
  ConnectorInstall install{HookLibrary::Recording};
  int keyboard = 0;
};

TEST_F(Supervision, UnplugAndReplugAreHeardOnceEachWithTheirLines) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  const int mouse = winsim_plug(0x046D, 0xC077, 5);
  ASSERT_EQ(winsim_unplug(mouse), 1);  // another device: the keyboard is found again
  ASSERT_TRUE(Eventually([] { return DebugOutput().find(kRemove) != std::string::npos; }));
  EXPECT_EQ(DebugOutput(), std::string(kArrival) + kRemove);  // the mouse's arrival came before any removal

  const int handles = winsim_live_handles();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_EQ(Calls()[0], std::make_pair(0, 0));
  // While the keyboard is away the session answers as a lost one.
  const unsigned char data[1] = {1};
  char buffer[16];
  EXPECT_EQ(install.api.Write(data, 1, 0), -1);
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(install.api.Interrupt(0), 0);
  EXPECT_EQ(install.api.KBFormatType(0), 0);
  EXPECT_LT(winsim_live_handles(), handles);  // device handle and interrupt event closed

  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(Calls()[1], std::make_pair(1, 0));
  EXPECT_EQ(install.api.Write(data, 1, 0), 1);
  EXPECT_EQ(install.api.Interrupt(0), 1);
  winsim_plug(0x046D, 0xC078, 5);  // a later arrival changes nothing
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(DebugOutput(), std::string(kArrival) + kRemove + kLoss + kRemove + kArrival + kArrival);
  EXPECT_NE(install.api.Close(), 0);
}

TEST_F(Supervision, SuspendAndResumeLoseAndFindTheKeyboard) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  ASSERT_EQ(winsim_suspend(), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  ASSERT_EQ(winsim_resume(), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
  {
    std::lock_guard<std::mutex> held(heard.lock);  // the resume line came before the return was reported
    EXPECT_EQ(heard.linesAtReturn, std::string(kLoss) + "--------------- Suspend\n" + "-------------- resume\n");
  }
  EXPECT_TRUE(Eventually([] {
    return DebugOutput() ==
           std::string(kLoss) + "--------------- Suspend\n" + "-------------- resume\n" + "--------------- Resume\n";
  })) << DebugOutput();
}

TEST_F(Supervision, AWaitingReadIsWokenOnlyAfterTheHostHeardOfTheLoss) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  HookDouble hook(install);
  ASSERT_TRUE(hook.Loaded());
  heard.delayMs = 200;
  Clock::time_point readReturned;
  int result = 0;
  std::thread reader([&] {
    char buffer[16];
    result = install.api.Read(buffer, sizeof buffer, TORVA_INFINITE);
    readReturned = Clock::now();
  });
  // Once the hook is installed the Read has begun: a loss from then on ends it.
  EXPECT_TRUE(Eventually([&] { return hook.Calls(kSetupHook) > 0; })) << "the Read never installed the hook";
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  reader.join();
  EXPECT_EQ(result, TORVA_INTERRUPTED);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_GE(readReturned, heard.returned[0]);
}

TEST_F(Supervision, WithANullCallbackTheSessionIsStillTornDownAndRebuilt) {
  ASSERT_EQ(install.api.Register(nullptr), 1);
  OpenKeyboard();
  const int modules = winsim_loaded_modules();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  EXPECT_TRUE(Eventually([&] { return winsim_loaded_modules() == modules - 1; }));  // the hook library
  EXPECT_EQ(install.api.Interrupt(0), 0);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  EXPECT_TRUE(Eventually([&] { return install.api.Interrupt(0) == 1; }));
  EXPECT_EQ(winsim_loaded_modules(), modules);
}

// Threads that keep every core busy while they live, as other programs of
// a loaded lane computer do.
class BusyThreads {
 public:
  explicit BusyThreads(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load()) spins_.fetch_add(1);
      });
    }
  }
  ~BusyThreads() {
    stop_.store(true);
    for (std::thread &thread : threads_) thread.join();
  }
  BusyThreads(const BusyThreads &) = delete;
  BusyThreads &operator=(const BusyThreads &) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> spins_{0};
  std::vector<std::thread> threads_;
};

// The keyboard unplugged in the first milliseconds after Open returned is
// heard, so its return is too, and the session works after it.
TEST_F(Supervision, AnUnplugRightAfterOpenIsHeardAndTheReturnToo) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  const unsigned char data[3] = {2, 0x53, 3};
  char buffer[16];
  for (const bool busy : {false, true}) {
    for (const DWORD delayMs : {0u, 1u, 2u, 5u, 10u}) {
      SCOPED_TRACE(testing::Message() << (busy ? "busy" : "idle") << ", unplugged " << delayMs << " ms after Open");
      {
        std::lock_guard<std::mutex> held(heard.lock);
        heard.calls.clear();
      }
      const int plugged = winsim_plug(kVendor, kProduct, kReportLength);
      {
        const BusyThreads load(busy ? 2 * std::max(1u, std::thread::hardware_concurrency()) : 0);
        ASSERT_EQ(install.api.Open(kKeyboardName), 1);
        if (delayMs > 0) Sleep(delayMs);
        ASSERT_EQ(winsim_unplug(plugged), 1);
        ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
        EXPECT_EQ(Calls()[0], std::make_pair(0, 0));
        keyboard = winsim_plug(kVendor, kProduct, kReportLength);
        ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
        EXPECT_EQ(Calls()[1], std::make_pair(1, 0));
      }
      EXPECT_EQ(install.api.Interrupt(0), 1);
      EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), 0);
      EXPECT_EQ(install.api.Write(data, sizeof data, 0), static_cast<int>(sizeof data));
      EXPECT_NE(install.api.Close(), 0);
      ASSERT_EQ(winsim_unplug(keyboard), 1);
      ASSERT_TRUE(install.api.Register(&Callback));
    }
  }
}

// The keyboard unplugged while Open is still binding the hook library (held
// back 300 ms): the loss is reported once Open has returned, and the
// session is then lost as a whole, not left attached to a keyboard that
// is gone.
TEST_F(Supervision, AnUnplugWhileOpenBindsIsHandledOnceOpenIsDone) {
#ifdef _WIN32
  GTEST_SKIP() << "LoadLibraryA is the system's own call here and cannot be delayed or counted";
#else
  ASSERT_EQ(install.api.Register(&Callback), 1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  const long loadsBefore = winsim_calls("LoadLibraryA");
  ASSERT_EQ(winsim_delay("LoadLibraryA", 1, 300), 1);
  std::thread unplugger([&] {
    EXPECT_TRUE(Eventually([&] { return winsim_calls("LoadLibraryA") > loadsBefore; })) << "Open never bound";
    EXPECT_EQ(winsim_unplug(keyboard), 1);
  });
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  unplugger.join();
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_TRUE(Eventually([&] { return install.api.Interrupt(0) == 0; }));
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), -1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(install.api.Interrupt(0), 1);
#endif
}

// A monitor that takes longer to start than Open waits for it (its window
// held back 2.5 s) checks the keyboard once it listens: the unplug that
// came before is heard.
TEST_F(Supervision, AMonitorThatListensLateChecksTheKeyboardItself) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateWindowExA");
  ASSERT_EQ(install.api.Register(&Callback), 1);
  const int plugged = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_EQ(winsim_delay("CreateWindowExA", 1, 2500), 1);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  ASSERT_EQ(winsim_unplug(plugged), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_EQ(Calls()[0], std::make_pair(0, 0));
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(install.api.Interrupt(0), 1);
}

// A Close that comes while the monitor is still creating its window (held
// back 3.5 s, past Open's wait and Close's grace) waits for the thread to
// end: nothing is terminated, and no handle or module reference is left.
// An Open right after gets a monitor that works.
TEST_F(Supervision, ACloseBeforeTheMonitorHasItsWindowLeavesNothingBehind) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateWindowExA");
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  const int handles = winsim_live_handles();
  const int modules = winsim_loaded_modules();
  ASSERT_EQ(winsim_delay("CreateWindowExA", 1, 3500), 1);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_NE(install.api.Close(), 0);
  EXPECT_EQ(winsim_live_threads(), threadsAtStart);
  EXPECT_EQ(winsim_live_handles(), handles);
  EXPECT_EQ(winsim_loaded_modules(), modules);

  ASSERT_EQ(install.api.Register(&Callback), 1);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  EXPECT_TRUE(Eventually([] { return Calls().size() == 1; }));
}

// Close's time: the drain's 100 ms and the monitor's stop with its window
// (1000 + 100 + 210 ms); a second Close still takes the stop's sleeps
// without a window (1000 + 210 ms) after its drain.
TEST_F(Supervision, CloseTakesItsWholeStopSequenceAndASecondCloseItsPauses) {
  OpenKeyboard();
  auto start = Clock::now();
  EXPECT_NE(install.api.Close(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1410));
  start = Clock::now();
  EXPECT_EQ(install.api.Close(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1310));
}

// After a suspend the host closes and reopens from its state-0 callback,
// the keyboard still present: the new session is its own, and works.
TEST_F(Supervision, CloseAndOpenInsideTheSuspendCallbackGiveAWorkingSession) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  heard.closeFromInside = &install.api;
  heard.reopenAfterClose = true;
  ASSERT_EQ(winsim_suspend(), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_NE(heard.closedInside, 0);
  EXPECT_EQ(heard.reopenedInside, 1);
  char buffer[16];
  const unsigned char data[3] = {2, 0x53, 3};
  EXPECT_EQ(install.api.Interrupt(0), 1);
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(install.api.Write(data, sizeof data, 0), static_cast<int>(sizeof data));
}

TEST_F(Supervision, WithoutRegisterALossTearsNothingDown) {
  OpenKeyboard();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return DebugOutput().find(kLoss) != std::string::npos; }));
  EXPECT_EQ(install.api.Interrupt(0), 1);
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), -1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  EXPECT_TRUE(Eventually([&] { return install.api.Write(data, 1, 0) == 1; }));
}

TEST_F(Supervision, AKeyboardAbsentAtOpenIsNotOpenedByItsArrivalButARetriedOpenFindsIt) {
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), -1);
  // A host that retries Open until the keyboard is there gets it.
  EXPECT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_EQ(install.api.Write(data, 1, 0), 1);
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);  // an open session stays refused
  EXPECT_NE(install.api.Close(), 0);
}

TEST_F(Supervision, CloseFromInsideTheCallbackEndsTheSessionAndTheMonitor) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  heard.closeFromInside = &install.api;
  const auto start = Clock::now();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(heard.closedInside, 0);  // the host is told before the teardown: the event was still there
  // The closed session's window went with the Close, while the callback
  // still ran: no broadcast waits for the callback any more.
  EXPECT_FALSE(heard.windowLeftInside);
  EXPECT_TRUE(Eventually([&] { return winsim_live_threads() == threadsAtStart; }, 5000)) << "the monitor ends";
  EXPECT_EQ(install.api.Interrupt(0), 0);
  EXPECT_EQ(install.api.Open(kKeyboardName), 0);  // the keyboard is gone
}

TEST_F(Supervision, OpenFromInsideTheCallbackLeavesOneMonitor) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  const int threads = winsim_live_threads();
  heard.openFromInside = &install.api;
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(heard.openedInside, 0);  // the session is open: refused, and any thread it started counts by now
  EXPECT_EQ(winsim_live_threads(), threads);
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), 1);
}

TEST_F(Supervision, AReturnWithoutAHookLibraryLeavesReadRefusedUntilTheNextReturn) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  const std::string hookFile = install.Directory() + ModuleFileName("TorvaKeyHook");
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  ASSERT_EQ(std::remove(hookFile.c_str()), 0);  // unloaded by the loss: the file can go
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  EXPECT_EQ(Calls().size(), 1u);  // nobody told of a return without the library
  char buffer[16];
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), -1);
  const unsigned char data[1] = {1};
  EXPECT_EQ(install.api.Write(data, 1, 0), 1);  // the keyboard itself is open

  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), hookFile));
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 3; }));
  EXPECT_EQ(Calls()[2], std::make_pair(1, 0));
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 0), 0);
}

TEST_F(Supervision, AFailedRegistrationLeavesTheMonitorSilentAndCloseStillEndsIt) {
  TORVA_SKIP_UNLESS_INJECTABLE("RegisterDeviceNotificationA");
  ASSERT_EQ(install.api.Register(&Callback), 1);
  ASSERT_EQ(winsim_fail("RegisterDeviceNotificationA", 1), 1);
  OpenKeyboard();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  keyboard = winsim_plug(kVendor, kProduct, kReportLength);
  EXPECT_EQ(DebugOutput(), "");
  EXPECT_TRUE(Calls().empty());
  const auto start = Clock::now();
  EXPECT_NE(install.api.Close(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1310));
  EXPECT_TRUE(Eventually([&] { return winsim_live_threads() == threadsAtStart; }));
}

TEST_F(Supervision, AResumeWithTheKeyboardOpenChangesNothing) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  ASSERT_EQ(winsim_resume(), 1);
  winsim_plug(0x046D, 0xC077, 5);  // still unarmed: the arrival is only written
  EXPECT_TRUE(Eventually([] {
    return DebugOutput() == std::string("-------------- resume\n") + "--------------- Resume\n" + kArrival;
  })) << DebugOutput();
  EXPECT_TRUE(Calls().empty());
}

// The product's hook library behind the recording double, which tells when
// a Read has armed it.
TEST(SupervisionWithCardReader, ASwipeIsReadAgainOnceTheKeyboardIsBack) {
  winsim_reset();
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  HookDouble hook(install);
  ASSERT_TRUE(hook.Loaded());
  ProductHook product(hook.Control());
  ASSERT_TRUE(product.Ready());
  int keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  ASSERT_EQ(install.api.Register(&Callback), 1);
  ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
  const size_t before = Calls().size();
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  ASSERT_TRUE(Eventually([&] { return Calls().size() == before + 2; }));
  product.ForgetArming();
  std::thread typist([&] {
    ASSERT_TRUE(product.WaitUntilArmed(kPatienceMs)) << "no Read armed the hook library";
    EXPECT_EQ(winsim_type_keys(";4111=25?\n"), 1);
  });
  char buffer[64] = {};
  const int received = install.api.Read(buffer, sizeof buffer, 5000);
  typist.join();
  EXPECT_EQ(std::string(buffer, received > 0 ? static_cast<size_t>(received) : 0), ";4111=25?");
  install.api.Close();
  winsim_reset();
}

TEST_F(Supervision, EventsTheMonitorIgnoresWriteNothing) {
  ASSERT_EQ(install.api.Register(&Callback), 1);
  OpenKeyboard();
  ASSERT_EQ(winsim_device_event(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME), 1);
  ASSERT_EQ(winsim_device_event(DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE), 1);
  ASSERT_EQ(winsim_device_event(0x0007, 0), 1);  // DBT_DEVNODES_CHANGED: no record at all
  ASSERT_EQ(winsim_power_event(PBT_APMRESUMESUSPEND), 1);
  EXPECT_EQ(DebugOutput(), "");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Supervision, AWindowThatCannotBeSetUpShowsTheMessageBox) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateWindowExA");
  for (const char *failing : {"CreateWindowExA", "SetWindowLongA"}) {
    SCOPED_TRACE(failing);
    winsim_reset();
    ASSERT_EQ(winsim_fail(failing, 1), 1);
    OpenKeyboard();  // the Open succeeds by its search alone
    EXPECT_TRUE(Eventually([] {
      char boxes[256];
      winsim_message_boxes(boxes, sizeof boxes);
      return std::string(boxes) == "ERROR Hardware Detect: Fail to SetWindow Proc.\n";
    }));
    ASSERT_EQ(winsim_unplug(keyboard), 1);
    EXPECT_EQ(DebugOutput(), "");  // nothing is heard
    EXPECT_NE(install.api.Close(), 0);
  }
}

}  // namespace
}  // namespace torva::test
