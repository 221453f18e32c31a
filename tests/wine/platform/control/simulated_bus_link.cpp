/*
 * Connects the control code to the simulated bus by looking up its functions in hid.dll at run
 * time. The first Bus() call loads the module and resolves a table of function pointers, and its
 * outcome, table or null, holds for the rest of the process. The same table serves direct callers
 * and one adapter object, which the device core reaches as both its bus control and its fault
 * control.
 */
#include "control/simulated_bus_link.h"

#include <type_traits>

#include "platform/proc_address.h"
#include "platform/win32.h"
#include "winsim/core/platform.h"

namespace torva::wine {
namespace {

// Resolves every entry, or none.
bool Resolve(HMODULE module, BusEntries *entries) {
  // This export marks the DLL as ours; without it the table is refused even if the other names
  // resolve.
  bool all = LookupProc<int (*)()>(module, "TorvaSimulatedHid") != nullptr;
  // Takes the function type from the field itself, so the lookup follows the struct. One missing
  // name makes the result false for good, though the remaining names are still looked up.
  auto resolve = [&](auto &entry, const char *name) {
    entry = LookupProc<std::remove_reference_t<decltype(entry)>>(module, name);
    all = all && entry != nullptr;
  };
  resolve(entries->plug, "SimulatedBus_Plug");
  resolve(entries->unplug, "SimulatedBus_Unplug");
  resolve(entries->featurePush, "SimulatedBus_FeaturePush");
  resolve(entries->featurePushFailure, "SimulatedBus_FeaturePushFailure");
  resolve(entries->featureSent, "SimulatedBus_FeatureSent");
  resolve(entries->featureDropped, "SimulatedBus_FeatureDropped");
  resolve(entries->keyboardReply, "SimulatedBus_KeyboardReply");
  resolve(entries->fail, "SimulatedBus_Fail");
  resolve(entries->delay, "SimulatedBus_Delay");
  resolve(entries->calls, "SimulatedBus_Calls");
  resolve(entries->liveObjects, "SimulatedBus_LiveObjects");
  resolve(entries->reset, "SimulatedBus_Reset");
  return all;
}

const BusEntries *Link() {
  // The module stays loaded for the life of the process, as a static import would.
  HMODULE module = LoadLibraryA("hid.dll");
  // Static because callers keep the pointer. A partly filled table is never handed out: one
  // missing entry gives null.
  static BusEntries entries;
  if (module == nullptr || !Resolve(module, &entries)) return nullptr;
  return &entries;
}

// The bus and the failure switches in hid.dll, for the device core's
// control calls: each request crosses into the DLL through its exports.
class LinkedWorld final : public winsim::core::BusControl, public winsim::core::FaultControl {
 public:
  explicit LinkedWorld(const BusEntries &entries) : entries_(entries) {}

  int Plug(const winsim::core::DeviceDescription &description, std::string *path) override {
    char devicePath[kPathCapacity];
    // An empty path in the description means none was asked for, which the bus is told with null.
    const int device = entries_.plug(description.vendorId, description.productId, description.featureReportLength,
                                     description.path.empty() ? nullptr : description.path.c_str(),
                                     description.keyboard ? 1 : 0, devicePath, sizeof devicePath);
    if (device != 0) *path = devicePath;
    return device;
  }
  bool Unplug(int id, std::string *path) override {
    char devicePath[kPathCapacity];
    // On failure the caller's path is left as it was.
    if (entries_.unplug(id, devicePath, sizeof devicePath) == 0) return false;
    *path = devicePath;
    return true;
  }
  bool PushFeatureAnswer(int id, const BYTE *report, unsigned length) override {
    return entries_.featurePush(id, report, length) != 0;
  }
  bool PushFeatureFailure(int id) override { return entries_.featurePushFailure(id) != 0; }
  int CopySentReports(int id, BYTE *buffer, unsigned capacity) override {
    return entries_.featureSent(id, buffer, capacity);
  }
  int CopyDroppedReports(int id, BYTE *buffer, unsigned capacity) override {
    return entries_.featureDropped(id, buffer, capacity);
  }
  bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply,
                     unsigned replyLength) override {
    return entries_.keyboardReply(id, command, commandLength, reply, replyLength) != 0;
  }
  bool ArmFailures(const char *function, int count) override { return entries_.fail(function, count) != 0; }
  bool ArmDelays(const char *function, int count, unsigned milliseconds) override {
    return entries_.delay(function, count, milliseconds) != 0;
  }
  long CallCount(const char *function) override { return entries_.calls(function); }

 private:
  // Paths are the device directory's files, well below this.
  static constexpr unsigned kPathCapacity = 1024;
  // Not owned: it is Link's static table, which lasts as long as the process.
  const BusEntries &entries_;
};

LinkedWorld *World() {
  const BusEntries *bus = Bus();
  // Checked before the static below, which would otherwise be built from a null table.
  if (bus == nullptr) return nullptr;
  static LinkedWorld world(*bus);
  return &world;
}

}  // namespace

const BusEntries *Bus() {
  static const BusEntries *const bus = Link();
  return bus;
}

}  // namespace torva::wine

namespace winsim::core {

// Null without a bus, as ControlledFaults is; otherwise both point into the same LinkedWorld, each
// to its own base.
BusControl *ControlledBus() { return torva::wine::World(); }

FaultControl *ControlledFaults() { return torva::wine::World(); }

}  // namespace winsim::core
