#include "resource_samples.h"

#include <cstdint>

#include "platform/win32.h"
#include "winsim/control.h"
// Needs windows.h before it.
#include <psapi.h>

namespace torva::test {
namespace {

// The committed private pages of the address space, walked region by region.
double CommittedPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char *address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const char *>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize < reinterpret_cast<uintptr_t>(address)) {
      break;  // wrapped around the top of the address space
    }
  }
  return static_cast<double>(total);
}

double ReportedPrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                            sizeof counters)) {
    return 0;
  }
  return static_cast<double>(counters.PrivateUsage);
}

}  // namespace

ResourceSample TakeResourceSample() {
  ResourceSample sample;
  sample.handles = winsim_live_handles();
  sample.privateBytes = CommittedPrivateBytes();
  sample.reportedPrivateBytes = ReportedPrivateBytes();
  return sample;
}

Trend TrendOf(const std::vector<ResourceSample> &samples, double ResourceSample::*figure) {
  Trend trend;
  if (samples.empty()) return trend;
  trend.first = samples.front().*figure;
  trend.last = samples.back().*figure;
  const double count = static_cast<double>(samples.size());
  double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double x = static_cast<double>(i);
    const double y = samples[i].*figure;
    sumX += x;
    sumY += y;
    sumXY += x * y;
    sumXX += x * x;
  }
  const double spread = count * sumXX - sumX * sumX;
  trend.slope = spread > 0 ? (count * sumXY - sumX * sumY) / spread : 0;
  trend.rise = trend.slope * (count - 1);
  return trend;
}

}  // namespace torva::test
