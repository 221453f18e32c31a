#include "control/simulated_bus_link.h"

#include <type_traits>

#include "platform/proc_address.h"
#include "platform/win32.h"

namespace torva::wine {
namespace {

// Resolves every entry, or none.
bool Resolve(HMODULE module, BusEntries *entries) {
  bool all = LookupProc<int (*)()>(module, "TorvaSimulatedHid") != nullptr;
  auto resolve = [&](auto &entry, const char *name) {
    entry = LookupProc<std::remove_reference_t<decltype(entry)>>(module, name);
    all = all && entry != nullptr;
  };
  resolve(entries->plug, "SimulatedBus_Plug");
  resolve(entries->unplug, "SimulatedBus_Unplug");
  resolve(entries->featurePush, "SimulatedBus_FeaturePush");
  resolve(entries->featurePushFailure, "SimulatedBus_FeaturePushFailure");
  resolve(entries->featureSent, "SimulatedBus_FeatureSent");
  resolve(entries->keyboardReply, "SimulatedBus_KeyboardReply");
  resolve(entries->fail, "SimulatedBus_Fail");
  resolve(entries->delay, "SimulatedBus_Delay");
  resolve(entries->liveObjects, "SimulatedBus_LiveObjects");
  resolve(entries->reset, "SimulatedBus_Reset");
  return all;
}

const BusEntries *Link() {
  // The module stays loaded for the life of the process, as a static import would.
  HMODULE module = LoadLibraryA("hid.dll");
  static BusEntries entries;
  if (module == nullptr || !Resolve(module, &entries)) return nullptr;
  return &entries;
}

}  // namespace

const BusEntries *Bus() {
  static const BusEntries *const bus = Link();
  return bus;
}

}  // namespace torva::wine
