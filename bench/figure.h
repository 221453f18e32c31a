// One figure of the benchmark report: samples of what is measured and of its
// floor, the cheapest way to do the same work, taken in the same run (each
// iteration takes one of each, so that a machine that gets busier slows both
// alike). A figure's counters are, for each statistic:
//   <statistic>_<unit>        the measured value
//   floor_<statistic>_<unit>  the floor's value
//   ratio_<statistic>         the one divided by the other
// scripts/bench turns them into the rows of docs/performance.md; the
// benchmark's label says what is measured and what the floor is.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace torva::bench {

using Clock = std::chrono::steady_clock;

inline double Microseconds(Clock::duration span) { return std::chrono::duration<double, std::micro>(span).count(); }

// Measured values, kept in memory reserved up front so that taking a sample
// allocates nothing.
class Samples {
 public:
  explicit Samples(std::size_t expected = 1024) { values_.reserve(expected); }

  void Add(double value) { values_.push_back(value); }
  bool Empty() const { return values_.empty(); }

  // The value below which `fraction` of the samples lie (nearest rank).
  double Percentile(double fraction) const {
    if (values_.empty()) return 0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
  }
  double Median() const { return Percentile(0.5); }

 private:
  std::vector<double> values_;
};

// measured / floor; 1 when both are 0 and infinity for a floor of 0 alone.
inline double Ratio(double measured, double floor) {
  if (floor > 0) return measured / floor;
  return measured == 0 ? 1 : std::numeric_limits<double>::infinity();
}

// Sets the three counters of one statistic.
inline void Report(benchmark::State &state, const std::string &statistic, const std::string &unit, double measured,
                   double floor) {
  state.counters[statistic + "_" + unit] = measured;
  state.counters["floor_" + statistic + "_" + unit] = floor;
  state.counters["ratio_" + statistic] = Ratio(measured, floor);
}

// The median and the 99th percentile of both.
inline void ReportMedianAndP99(benchmark::State &state, const std::string &unit, const Samples &measured,
                               const Samples &floor) {
  Report(state, "median", unit, measured.Median(), floor.Median());
  Report(state, "p99", unit, measured.Percentile(0.99), floor.Percentile(0.99));
}

}  // namespace torva::bench
