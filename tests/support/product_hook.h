// The product's hook library, TorvaKeyHook, behind the recording double: the
// connector binds the double, which forwards setupHook, uninstallHook,
// clearData, ResetCapsLockFlag, beginSession and endSession to TorvaKeyHook,
// signals each successful setupHook and keeps the queue's address. So the
// real library captures the swipes, while a test knows when capture is armed
// and can look at the queue's slots.
#pragma once

#include "doubles/recording_hook.h"
#include "platform/win32.h"
#include "torva/queue_abi.h"

namespace torva::test {

class ProductHook {
 public:
  explicit ProductHook(HookDoubleControl &control);
  ~ProductHook();
  ProductHook(const ProductHook &) = delete;
  ProductHook &operator=(const ProductHook &) = delete;

  bool Ready() const { return ready_; }
  // Forgets an earlier arming; the next successful setupHook signals anew.
  void ForgetArming();
  // Waits at most `milliseconds` for a setupHook since ForgetArming (bounded,
  // so that a Read that never arms fails the test instead of hanging it).
  bool WaitUntilArmed(DWORD milliseconds);
  // setupHook calls so far: a Read (or KBAttachDevice) has begun once it grows.
  int Arms() const;
  // The queue the connector last handed to setupHook; null before the first.
  TorvaSharedQueue *Queue() const;

 private:
  HookDoubleControl &control_;
  HMODULE module_;
  HANDLE armed_;
  bool ready_ = false;
};

}  // namespace torva::test
