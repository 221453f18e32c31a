// The demo with the real keyboard: the technician swipes a card, unplugs
// the keyboard and plugs it back in when asked.
#include "demo_world.h"
#include "numbers.h"

namespace torva::host {
namespace {

class HardwareDemoWorld : public DemoWorld {
 public:
  explicit HardwareDemoWorld(HostWorld &world) : world_(world) {}

  bool PrepareKeyboard() override {
    world_.console.Out("the keyboard " + world_.options.deviceName + " must be plugged in");
    return true;
  }
  void AnnounceSwipe() override { Ask("swipe a card"); }
  void Swipe() override {}
  void Unplug() override { Ask("unplug the keyboard"); }
  void Replug() override { Ask("plug the keyboard back in"); }

 private:
  void Ask(const std::string &action) {
    world_.console.Out(">>> " + action + " now (within " + MillisecondsText(world_.options.swipeTimeoutMs) + ")");
  }

  HostWorld &world_;
};

}  // namespace

std::unique_ptr<DemoWorld> MakeDemoWorld(HostWorld &world) { return std::make_unique<HardwareDemoWorld>(world); }

}  // namespace torva::host
