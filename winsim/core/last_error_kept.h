// The control functions leave the calling thread's last error as they found
// it: a test reads GetLastError after the call under test, and a control
// call in between, which makes system calls of its own (a broadcast's sent
// messages; in the Windows test platform real ones), must not change it.
#pragma once

#include "winsim/windows.h"

namespace winsim::core {

class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept &) = delete;
  LastErrorKept &operator=(const LastErrorKept &) = delete;

 private:
  const DWORD error_;
};

}  // namespace winsim::core
