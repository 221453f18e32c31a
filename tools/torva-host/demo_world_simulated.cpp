// The demo on the simulated machine: the keyboard 05F9:2030 with 9-byte
// reports, taught one answer (06 "READY") to the demo's default command,
// and a test card that is no real one.
#include "arguments.h"
#include "demo_world.h"
#include "simulator.h"

namespace torva::host {
namespace {

const char kTestCard[] = "%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?";

class SimulatedDemoWorld : public DemoWorld {
 public:
  explicit SimulatedDemoWorld(Simulator &simulator) : simulator_(simulator) {}

  bool PrepareKeyboard() override {
    return simulator_.PlugKeyboard(Simulator::kDefaultVendor, Simulator::kDefaultProduct,
                                   Simulator::kDefaultReportLength) &&
           simulator_.Teach(GlobalOptions().demoCommand, {0x06, 'R', 'E', 'A', 'D', 'Y'});
  }
  void AnnounceSwipe() override {}
  void Swipe() override { simulator_.Swipe(kTestCard); }
  void Unplug() override { simulator_.UnplugLast(); }
  void Replug() override { PrepareKeyboard(); }

 private:
  Simulator &simulator_;
};

}  // namespace

std::unique_ptr<DemoWorld> MakeDemoWorld(HostWorld &world) {
  return std::make_unique<SimulatedDemoWorld>(*world.simulator);
}

}  // namespace torva::host
