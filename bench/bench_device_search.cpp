// Open's device search as the machine fills up with HID interfaces: the
// keyboard is plugged behind 10, 100 and 1000 unrelated interfaces, and each
// search walks them all before it reaches it. Its floor is the bare walk
// over the same interfaces: the platform calls no search can do without
// (the interface list, each interface's detail, open, attributes and close,
// the keyboard's preparsed data and capabilities), with nothing kept. Each
// iteration times one of each; the figure is the time per interface walked.
#include <benchmark/benchmark.h>

#include <cstring>

#include "device/hid_feature_device.h"
#include "figure.h"
#include "winsim/control.h"

namespace {

using torva::bench::Clock;
using torva::bench::Microseconds;
using torva::bench::Samples;

constexpr unsigned kVendor = 0x5F9;
constexpr unsigned kProduct = 0x2030;

// Opens, identifies and closes one interface; true for the keyboard, whose
// capabilities are read before it is closed.
bool IsKeyboard(const char *path) {
  HANDLE device = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  const bool found =
      HidD_GetAttributes(device, &attributes) && attributes.VendorID == kVendor && attributes.ProductID == kProduct;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (found && HidD_GetPreparsedData(device, &preparsed)) {
    HIDP_CAPS caps{};
    HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
  }
  CloseHandle(device);
  return found;
}

// The bare walk up to the keyboard; true when it was found.
bool BareWalk() {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO list = SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return false;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_A) char detailBytes[1024];
  auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(detailBytes);
  bool found = false;
  for (DWORD index = 0; !found && SetupDiEnumDeviceInterfaces(list, nullptr, &hidClass, index, &interfaceData);
       ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, nullptr, 0, &size, nullptr);
    if (size > sizeof detailBytes) break;
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail, size, nullptr, nullptr)) break;
    found = IsKeyboard(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(list);
  return found;
}

void BM_DeviceSearch(benchmark::State &state) {
  const auto unrelated = static_cast<unsigned>(state.range(0));
  state.SetLabel("Open's device search per interface, keyboard behind " + std::to_string(unrelated) +
                 " others | floor: the bare platform walk");
  winsim_reset();
  for (unsigned i = 0; i < unrelated; ++i) winsim_plug(0x046D, 0xC000 + (i % 64), i % 2 == 0 ? 0 : 9);
  winsim_plug(kVendor, kProduct, 9);
  const double walked = unrelated + 1.0;

  torva::HidFeatureDevice device;
  Samples measured(static_cast<std::size_t>(state.max_iterations));
  Samples floor(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const bool searched = device.Search(kVendor, kProduct) == 1;
    const double perInterface = Microseconds(Clock::now() - start) / walked;
    start = Clock::now();
    const bool walkedBare = BareWalk();
    floor.Add(Microseconds(Clock::now() - start) / walked);
    if (!searched || !walkedBare) {
      state.SkipWithError("keyboard not found");
      break;
    }
    measured.Add(perInterface);
    state.SetIterationTime(perInterface * walked / 1e6);
  }
  device.Close();
  winsim_reset();
  torva::bench::Report(state, "median", "us", measured.Median(), floor.Median());
}

BENCHMARK(BM_DeviceSearch)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
