// The control functions leave the calling thread's last error as they found
// it, as winsim's do (they make no call of the simulated platform): a test
// reads GetLastError after the call under test, and a control call in
// between, which makes real system calls here, must not change it.
#pragma once

#include "platform/win32.h"

namespace torva::wine {

class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept &) = delete;
  LastErrorKept &operator=(const LastErrorKept &) = delete;

 private:
  const DWORD error_;
};

}  // namespace torva::wine
