// The cost of a device search as the machine fills up with HID interfaces:
// the keyboard is plugged behind 10, 100 and 1000 unrelated interfaces, and
// each search walks them all before it reaches it. "per_interface" is the
// time of one search divided by the interfaces it walks.
#include <benchmark/benchmark.h>

#include "device/hid_feature_device.h"
#include "winsim/control.h"

namespace {

constexpr unsigned kVendor = 0x5F9;
constexpr unsigned kProduct = 0x2030;

void BM_DeviceSearch(benchmark::State &state) {
  winsim_reset();
  const auto unrelated = static_cast<unsigned>(state.range(0));
  for (unsigned i = 0; i < unrelated; ++i) winsim_plug(0x046D, 0xC000 + (i % 64), i % 2 == 0 ? 0 : 9);
  winsim_plug(kVendor, kProduct, 9);

  torva::HidFeatureDevice device;
  for (auto _ : state) {
    if (device.Search(kVendor, kProduct) != 1) state.SkipWithError("keyboard not found");
  }
  device.Close();
  winsim_reset();

  state.counters["per_interface"] = benchmark::Counter(
      static_cast<double>(unrelated + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DeviceSearch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
