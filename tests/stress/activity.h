// What each of the storm's threads is doing, and a watchdog that ends a run
// which has stopped making progress: when no operation has completed for
// the watchdog's limit, it prints the seed, the command that replays the
// run and each thread's current operation, and aborts the process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torva::stress {

using Micros = int64_t;

// Microseconds since the storm started.
Micros Now();

class Activity {
 public:
  // A thread that runs operations; the index names it in Starting/Finished.
  int AddThread(const std::string &name);
  void Starting(int thread, const std::string &operation);
  void Finished(int thread);
  // Each thread's operation under way, with how long it has been running.
  std::string Report();
  Micros LastProgress() const { return lastProgress_.load(); }

 private:
  struct Slot {
    std::string name;
    std::string operation;
    Micros since = 0;
    bool busy = false;
  };
  std::mutex lock_;
  std::vector<Slot> slots_;
  std::atomic<Micros> lastProgress_{0};
};

class Watchdog {
 public:
  Watchdog(Activity &activity, std::string replay, Micros limit);
  ~Watchdog();
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  void Watch();

  Activity &activity_;
  const std::string replay_;
  const Micros limit_;
  std::mutex lock_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace torva::stress
