// The connector's calls as the host makes them. Each call clears the
// thread's last error, calls the export, takes the last error it left, and
// prints one line (call_text.h); a Read's entry follows it, an answer as a
// hexdump and card data masked (card_mask.h). Each returns whether the call
// succeeded, by the rule the host's exit codes follow:
//   Open      fails with 0                  Close      fails with 0
//   Write     fails unless all bytes went   Read       fails with -1, -2, -3;
//             (result = length, no error)              0 (nothing came) and
//   Interrupt fails with 0                             -100 (interrupted) do not
//   Register  fails with 0
//   KBFormatType, KBAttachDevice, ResetCapsLockFlag, EncryptType fail when
//   the connector did not hand the call on (a nonzero last error); their
//   result is the hook library's own.
// Calls may come from two threads at once (a background read and the
// shell); the object holds no state of its own but whether a session may be
// open.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "connector_library.h"
#include "console.h"

namespace torva::host {

class HostSession {
 public:
  HostSession(const ConnectorExports &exports, Console &console) : exports_(exports), console_(console) {}

  bool Open(const std::string &name);
  bool Close();
  // The Close owed at the end of a shell or a one-call command: it fails
  // only when a whole session was open (its interrupt event there) and
  // Close did not close it. Close's 0 after a failed Open or a lost
  // keyboard is then no failure: Close still stops the monitor.
  bool Release();
  bool Write(const std::vector<unsigned char> &bytes);
  // The Read's result is stored in `result` when given.
  bool Read(uint32_t timeoutMs, int capacity, int *result = nullptr);
  bool Interrupt(int code);
  bool Register(bool withCallback);
  bool FormatType(int format);
  bool AttachDevice(int device);
  bool ResetCapsLock();
  bool SetEncryptType(int type);

  // Interrupt(0) without a line: whether an interrupt event exists.
  bool InterruptEventPresent();

  // Whether an Open came after the last Close: then Close is owed, to
  // release what Open set up (even an Open that failed may leave the
  // connector's monitor running).
  bool CloseOwed() const { return closeOwed_; }

  // The exports themselves, for a caller that compares raw results.
  const ConnectorExports &exports() const { return exports_; }

 private:
  void ShowEntry(const unsigned char *bytes, int count);
  template <class Call>
  bool PassThrough(const std::string &call, Call function);

  const ConnectorExports &exports_;
  Console &console_;
  std::atomic<bool> closeOwed_{false};
};

}  // namespace torva::host
