// What the soak samples of the process after each cycle, and the trend of a
// series of samples.
#pragma once

#include <vector>

namespace torva::test {

struct ResourceSample {
  double handles = 0;       // winsim_live_handles: open handle values, from the reset's baseline
  double privateBytes = 0;  // committed private memory (see resource_samples.cpp)
  double reportedPrivateBytes = 0;
};

ResourceSample TakeResourceSample();

struct Trend {
  double first = 0;
  double last = 0;
  double slope = 0;  // of the least-squares line, per sample
};

Trend TrendOf(const std::vector<ResourceSample> &samples, double ResourceSample::*figure);

}  // namespace torva::test
