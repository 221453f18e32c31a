#include "demo.h"

#include <atomic>
#include <thread>

#include "demo_world.h"
#include "platform/win32.h"
#include "usage_error.h"

namespace torva::host {
namespace {

// How long the helper threads let a Read settle into its wait before they
// interrupt it or swipe the card.
constexpr DWORD kSettleIntoReadMs = 300;
constexpr uint32_t kInterruptedReadTimeoutMs = 10000;

class Demo {
 public:
  explicit Demo(HostWorld &world) : world_(world), session_(world.session), keyboard_(MakeDemoWorld(world)) {}

  int Run() {
    Step("the attach callback, and a keyboard that answers the demo's command");
    Expect(session_.Register(true), "Register");
    Expect(keyboard_->PrepareKeyboard(), "the keyboard");
    Step("Open");
    if (!session_.Open(world_.options.deviceName)) {
      Expect(false, "Open");
      session_.Close();
      return Finish();
    }
    CommandAndAnswer();
    InterruptedRead();
    SwipedCard();
    LossAndReturn();
    Step("Close (at least 1310 ms)");
    Expect(session_.Close(), "Close");
    return Finish();
  }

 private:
  void Step(const std::string &title) { world_.console.Out("-- " + title); }

  void Expect(bool asExpected, const std::string &what) {
    if (asExpected) return;
    ++unexpected_;
    world_.console.Out("demo: " + what + " did not go as expected");
  }

  void CommandAndAnswer() {
    Step("a command and the keyboard's answer");
    Expect(session_.Write(world_.options.demoCommand), "Write");
    int result = 0;
    session_.Read(world_.options.timeoutMs, kDefaultCapacity, &result);
    Expect(result > 0, "the answer's Read");
  }

  void InterruptedRead() {
    Step("a Read ended by Interrupt(1) from another thread");
    std::atomic<bool> reading{true};
    std::thread interrupter([&] {
      Sleep(kSettleIntoReadMs);
      if (reading) session_.Interrupt(TORVA_INTERRUPT_READ);
    });
    int result = 0;
    session_.Read(kInterruptedReadTimeoutMs, kDefaultCapacity, &result);
    reading = false;
    interrupter.join();
    Expect(result == TORVA_INTERRUPTED, "the interrupted Read");
  }

  void SwipedCard() {
    Step("a card swiped while Read waits (shown masked)");
    keyboard_->AnnounceSwipe();
    std::thread swiper([&] {
      Sleep(kSettleIntoReadMs);
      keyboard_->Swipe();
    });
    int result = 0;
    session_.Read(world_.options.swipeTimeoutMs, kDefaultCapacity, &result);
    swiper.join();
    Expect(result > 0, "the swipe's Read");
  }

  void LossAndReturn() {
    Step("the keyboard unplugged and plugged back in: callbacks with state 0, then 1");
    AttachEvents &events = world_.events;
    const int lost = events.Count(TORVA_DEVICE_LOST);
    keyboard_->Unplug();
    Expect(events.WaitForMore(TORVA_DEVICE_LOST, lost, world_.options.swipeTimeoutMs), "the callback with state 0");
    const int back = events.Count(TORVA_DEVICE_BACK);
    keyboard_->Replug();
    Expect(events.WaitForMore(TORVA_DEVICE_BACK, back, world_.options.swipeTimeoutMs), "the callback with state 1");
    Step("the session works again after the keyboard's return");
    Expect(session_.Write(world_.options.demoCommand), "Write");
    int result = 0;
    session_.Read(world_.options.timeoutMs, kDefaultCapacity, &result);
    Expect(result > 0, "the answer's Read");
  }

  int Finish() {
    if (unexpected_ == 0) {
      world_.console.Out("demo: every step went as expected");
      return kExitSuccess;
    }
    world_.console.Out("demo: " + std::to_string(unexpected_) + " step(s) did not go as expected");
    return kExitCallFailed;
  }

  HostWorld &world_;
  HostSession &session_;
  std::unique_ptr<DemoWorld> keyboard_;
  int unexpected_ = 0;
};

}  // namespace

int RunDemo(HostWorld &world) { return Demo(world).Run(); }

}  // namespace torva::host
