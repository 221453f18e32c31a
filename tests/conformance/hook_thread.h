// A thread that holds a low-level keyboard hook, as the hook library's
// capture thread does: it makes its message queue, installs the hook and
// pumps messages until the object goes; with Start::AfterRelease it first
// waits in a kernel wait until Release.
#pragma once

#include <atomic>

#include "platform/semantics_test_support.h"
#include "platform/win32.h"

namespace torva::conformance {

class HookThread {
 public:
  enum class Start { Pumping, AfterRelease };

  HookThread(HOOKPROC procedure, Start start);
  ~HookThread();
  HookThread(const HookThread &) = delete;
  HookThread &operator=(const HookThread &) = delete;

  DWORD Id() const { return thread_.id(); }
  bool Hooked() const { return hooked_.load(); }
  void Release() { SetEvent(release_.get()); }

 private:
  DWORD Run();

  HOOKPROC procedure_;
  Start start_;
  std::atomic<bool> hooked_{false};
  test::Handle ready_;
  test::Handle release_;
  test::TestThread thread_;  // last: it runs on the members above
};

}  // namespace torva::conformance
