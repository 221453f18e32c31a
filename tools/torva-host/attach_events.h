// The host's attach callback. The connector calls it on its monitor thread
// with state 0 when the keyboard is lost and 1 when it is back; each call is
// printed with a timestamp and counted, so that the demo can wait for it.
//
// The callback has no context argument, so the one AttachEvents object of
// the program is reached through a process-wide pointer, set while the
// object lives. It must outlive the session (destroy it after Close).
#pragma once

#include <condition_variable>
#include <mutex>

#include "console.h"
#include "torva/connector.h"

namespace torva::host {

class AttachEvents {
 public:
  explicit AttachEvents(Console &console);
  ~AttachEvents();
  AttachEvents(const AttachEvents &) = delete;
  AttachEvents &operator=(const AttachEvents &) = delete;

  static TorvaAttachCallback Callback();

  // How many callbacks with `state` (0 or 1) came so far.
  int Count(int state);
  // Waits until more than `seen` callbacks with `state` came, for at most
  // `timeoutMs`. True when they did.
  bool WaitForMore(int state, int seen, unsigned timeoutMs);

 private:
  static int TORVA_CALL OnAttachChange(int state, int arg);
  void Record(int state, int arg);

  Console &console_;
  std::mutex lock_;
  std::condition_variable changed_;
  int lost_ = 0;
  int back_ = 0;
};

}  // namespace torva::host
