#include "winsim/core/fault_switches.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace winsim::core {

FaultSwitches::FaultSwitches(std::vector<const char *> names, Pause pause)
    : names_(std::move(names)),
      count_(static_cast<int>(names_.size())),
      pause_(pause),
      armed_(std::make_unique<Armed[]>(names_.size())) {}

int FaultSwitches::IndexOf(const char *function) const {
  if (function == nullptr) return -1;
  for (int i = 0; i < count_; ++i) {
    if (std::strcmp(names_[i], function) == 0) return i;
  }
  return -1;
}

const char *FaultSwitches::Function(int index) const { return index >= 0 && index < count_ ? names_[index] : nullptr; }

template <class Change>
bool FaultSwitches::Rearm(const char *function, Change change) {
  const int index = IndexOf(function);
  if (index < 0) return false;
  std::lock_guard<torva::Mutex> guard(lock_);
  change(armed_[index]);
  return true;
}

namespace {

// `failures` calls fail after `passes` that still succeed; none for 0 or less.
auto Failures(int passes, int failures) {
  return [=](auto &armed) {
    armed.passes = failures > 0 ? passes : 0;
    armed.failures = failures > 0 ? failures : 0;
  };
}

}  // namespace

bool FaultSwitches::ArmFailures(const char *function, int count) { return Rearm(function, Failures(0, count)); }

bool FaultSwitches::ArmNthFailure(const char *function, int nth) {
  return Rearm(function, Failures(nth - 1, nth > 0 ? 1 : 0));
}

bool FaultSwitches::ArmDelays(const char *function, int count, unsigned milliseconds) {
  return Rearm(function, [=](Armed &armed) {
    armed.delays = count > 0 ? count : 0;
    armed.delayMs = milliseconds;
  });
}

bool FaultSwitches::ShouldFail(const char *function) {
  const int index = IndexOf(function);
  if (index < 0) return false;
  std::unique_lock<torva::Mutex> guard(lock_);
  Armed &armed = armed_[index];
  ++armed.calls;
  if (armed.delays > 0) {
    --armed.delays;
    const unsigned delayMs = armed.delayMs;
    guard.unlock();  // other threads' calls go on meanwhile
    pause_(delayMs);
    guard.lock();
  }
  if (armed.failures == 0) return false;
  if (armed.passes > 0) {
    --armed.passes;
    return false;
  }
  --armed.failures;
  return true;
}

long FaultSwitches::CallCount(const char *function) {
  const int index = IndexOf(function);
  if (index < 0) return -1;
  std::lock_guard<torva::Mutex> guard(lock_);
  return armed_[index].calls;
}

void FaultSwitches::Clear() {
  std::lock_guard<torva::Mutex> guard(lock_);
  for (int i = 0; i < count_; ++i) armed_[i] = Armed{};
}

}  // namespace winsim::core
