// What the soak samples of the process after each cycle, and the trend of a
// series of samples.
#pragma once

#include <vector>

namespace torva::test {

struct ResourceSample {
  double handles = 0;               // winsim_live_handles: open handle values, from the reset's baseline
  double privateBytes = 0;          // committed private pages, from a VirtualQuery walk
  double reportedPrivateBytes = 0;  // PrivateUsage of GetProcessMemoryInfo: 0 under Wine 8
};

ResourceSample TakeResourceSample();

struct Trend {
  double first = 0;
  double last = 0;
  double slope = 0;  // of the least-squares line, per sample
  double rise = 0;   // of that line, from the first sample to the last
};

Trend TrendOf(const std::vector<ResourceSample> &samples, double ResourceSample::*figure);

}  // namespace torva::test
