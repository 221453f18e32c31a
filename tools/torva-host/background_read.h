// A Read on a thread of its own, so that the shell can take commands
// (Interrupt among them) while it waits. One at a time.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace torva::host {

class BackgroundRead {
 public:
  BackgroundRead() = default;
  ~BackgroundRead() { Wait(); }
  BackgroundRead(const BackgroundRead &) = delete;
  BackgroundRead &operator=(const BackgroundRead &) = delete;

  bool Running() const { return running_; }
  // Starts `read`, which returns whether its call succeeded. Only when no
  // read is running.
  void Start(std::function<bool()> read);
  // Waits for the read to end. False when none was started since the last
  // wait.
  bool Wait();
  // Whether any read started here failed.
  bool Failed() const { return failed_; }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace torva::host
