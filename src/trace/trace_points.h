// The places where the connector's parts hand the trace what they do. Each
// is one call (or one guard object) at its site and costs one atomic load
// while the trace is off. None changes the calling thread's last error.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"
#include "torva/connector.h"
#include "trace/trace_line.h"
#include "trace/trace_session.h"

namespace torva::trace {

// One export call: made before the call, finished by End with the result
// and the last error the call left, and the call's own fields.
class CallTrace {
 public:
  explicit CallTrace(const char *function) : function_(function), on_(On()), startUs_(on_ ? NowUs() : 0) {}

  template <class Fields>
  void End(int result, Fields fields) const {
    if (!on_) return;
    const DWORD error = GetLastError();
    TraceLine line("call", startUs_, ThreadId());
    line.Text("fn", function_);
    fields(line);
    line.Int("result", result).Int("error", error).Int("dur", NowUs() - startUs_);
    Emit(line);
    SetLastError(error);
  }
  void End(int result) const {
    End(result, [](TraceLine &) {});
  }

 private:
  const char *function_;
  bool on_;
  int64_t startUs_;
};

// Read's entry, when the call returned one (`result` bytes in `buffer`):
// in hex for a keyboard answer, as its shape for card data.
void AddEntry(TraceLine &line, const void *buffer, int result);

// Write's data in hex.
void AddData(TraceLine &line, const void *data, int length);

// One feature report sent ("set") or fetched ("get"), whether the platform
// took it, on the thread that moved it.
void FeatureReport(const char *direction, const BYTE *report, USHORT length, bool done);

// The search for the keyboard: what it looked for, and what it found, if
// anything. Recorded when the guard ends.
class SearchTrace {
 public:
  SearchTrace(int32_t vendorId, int32_t productId);
  ~SearchTrace();
  SearchTrace(const SearchTrace &) = delete;
  SearchTrace &operator=(const SearchTrace &) = delete;

  void Found(USHORT reportLength, const char *path, DWORD settleDelayMs);

 private:
  bool on_;
  int64_t startUs_;
  int32_t vendorId_;
  int32_t productId_;
  bool found_ = false;
  USHORT reportLength_ = 0;
  const char *path_ = nullptr;
  DWORD settleDelayMs_ = 0;
};

// A device or power broadcast the monitor heard.
void DeviceEventHeard(WPARAM event, LPARAM data);
void PowerEventHeard(WPARAM event);

// What the supervisor made of an event: the keyboard's state before and
// after ("reopened", "closed", "kept" or "none"). Recorded when the guard
// ends.
class SupervisorTrace {
 public:
  SupervisorTrace(const char *event, const std::atomic<int32_t> &opened);
  ~SupervisorTrace();
  SupervisorTrace(const SupervisorTrace &) = delete;
  SupervisorTrace &operator=(const SupervisorTrace &) = delete;

 private:
  bool on_;
  int64_t startUs_;
  const char *event_;
  const std::atomic<int32_t> &opened_;
  int32_t openedBefore_;
};

// Calls the host's attach callback and records the call and what it
// returned.
int TracedHostCallback(TorvaAttachCallback callback, int state, int arg);

}  // namespace torva::trace
