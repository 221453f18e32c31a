/*
 * Rounds tick counts down to a step held in one atomic, so that it can be set while another thread
 * stamps.
 */
#include "winsim/core/typing_clock.h"

#include <atomic>
#include <cstdint>

#include "winsim/control.h"

namespace winsim::core {
namespace {

constexpr unsigned kLongestTickUs = 1000000;

std::atomic<unsigned> &GranularityUs() {
  static std::atomic<unsigned> granularity{kDefaultTickGranularityUs};
  return granularity;
}

}  // namespace

DWORD TypedKeyStamp(DWORD now) {
  const uint64_t step = GranularityUs().load(std::memory_order_relaxed);
  // Widened to 64 bits, as the product passes 32 bits once now exceeds 4294967.
  const uint64_t microseconds = static_cast<uint64_t>(now) * 1000;
  // With a step of 15625, a now of 100 becomes 100000, is cut to 93750 and gives 93.
  return static_cast<DWORD>(microseconds / step * step / 1000);
}

void ResetTickGranularity() { GranularityUs().store(kDefaultTickGranularityUs, std::memory_order_relaxed); }

}  // namespace winsim::core

extern "C" int winsim_set_tick_granularity(unsigned microseconds) {
  if (microseconds == 0 || microseconds > winsim::core::kLongestTickUs) return 0;
  winsim::core::GranularityUs().store(microseconds, std::memory_order_relaxed);
  return 1;
}
