#include "stress/activity.h"

#include <cstdio>
#include <cstdlib>

namespace torva::stress {

Micros Now() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

int Activity::AddThread(const std::string &name) {
  std::lock_guard<std::mutex> held(lock_);
  slots_.push_back({name, "", Now(), false});
  return static_cast<int>(slots_.size() - 1);
}

void Activity::Starting(int thread, const std::string &operation) {
  std::lock_guard<std::mutex> held(lock_);
  Slot &slot = slots_[static_cast<size_t>(thread)];
  slot.operation = operation;
  slot.since = Now();
  slot.busy = true;
}

void Activity::Finished(int thread) {
  const Micros now = Now();
  {
    std::lock_guard<std::mutex> held(lock_);
    Slot &slot = slots_[static_cast<size_t>(thread)];
    slot.busy = false;
    slot.since = now;
  }
  lastProgress_.store(now);
}

std::string Activity::Report() {
  std::lock_guard<std::mutex> held(lock_);
  const Micros now = Now();
  std::string report;
  for (const Slot &slot : slots_) {
    const long long ms = static_cast<long long>((now - slot.since) / 1000);
    report += "  " + slot.name + ": " +
              (slot.busy ? slot.operation + " (running for " + std::to_string(ms) + " ms)"
                         : "between operations (last: " + slot.operation + ", " + std::to_string(ms) + " ms ago)") +
              "\n";
  }
  return report;
}

Watchdog::Watchdog(Activity &activity, std::string replay, Micros limit)
    : activity_(activity), replay_(std::move(replay)), limit_(limit), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

void Watchdog::Watch() {
  std::unique_lock<std::mutex> held(lock_);
  while (!stopped_.wait_for(held, std::chrono::milliseconds(500), [this] { return stop_; })) {
    if (Now() - activity_.LastProgress() < limit_) continue;
    std::fprintf(stderr, "storm: FAIL no operation completed for %lld s; replay with: %s\n%s",
                 static_cast<long long>(limit_ / 1000000), replay_.c_str(), activity_.Report().c_str());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace torva::stress
