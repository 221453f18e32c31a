#include "user/typing_clock.h"

#include <atomic>
#include <cstdint>

#include "winsim/control.h"

namespace winsim {
namespace {

constexpr unsigned kLongestTickUs = 1000000;

std::atomic<unsigned> &GranularityUs() {
  static std::atomic<unsigned> granularity{kDefaultTickGranularityUs};
  return granularity;
}

}  // namespace

DWORD TypedKeyStamp(DWORD now) {
  const uint64_t step = GranularityUs().load(std::memory_order_relaxed);
  const uint64_t microseconds = static_cast<uint64_t>(now) * 1000;
  return static_cast<DWORD>(microseconds / step * step / 1000);
}

void ResetTickGranularity() { GranularityUs().store(kDefaultTickGranularityUs, std::memory_order_relaxed); }

}  // namespace winsim

extern "C" int winsim_set_tick_granularity(unsigned microseconds) {
  if (microseconds == 0 || microseconds > winsim::kLongestTickUs) return 0;
  winsim::GranularityUs().store(microseconds, std::memory_order_relaxed);
  return 1;
}
