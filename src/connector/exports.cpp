// The fifteen exports. Each is a thin C entry that forwards to one session
// operation; the capitalised names call their lower-case twins.
#include <new>

#include "connector/call_result.h"
#include "connector/notifications.h"
#include "connector/passthrough.h"
#include "connector/read.h"
#include "connector/session.h"
#include "torva/connector.h"
#include "trace/trace_points.h"

namespace {

// Runs one operation for an export and hands its result to the host, with
// the operation's reason in the calling thread's last error, set last so
// that nothing on the way out overwrites it.
//
// No C++ exception may unwind into the host's frames: a host built with
// another compiler, or in C, has no handler for it and the process would be
// ended. An operation that throws (out of memory, a failed lock) gives the
// export's failure result instead.
template <class Result, class Operation>
Result Reported(Result failure, Operation operation) noexcept {
  torva::CallResult result{failure, TORVA_ERROR_INTERNAL};
  try {
    result = operation();
  } catch (const std::bad_alloc &) {
    result = torva::Failed(failure, TORVA_ERROR_OUT_OF_MEMORY);
  } catch (...) {
    result = torva::Failed(failure, TORVA_ERROR_INTERNAL);
  }
  SetLastError(result.lastError);
  return static_cast<Result>(result.value);
}

}  // namespace

using torva::trace::CallTrace;
using torva::trace::TraceLine;

namespace {

// The keyboard-mode calls, traced with their one argument.
template <class Operation>
int TracedKeyboardCall(const char *name, int argument, bool hasArgument, Operation operation) {
  const CallTrace traced(name);
  const int result = Reported(0, operation);
  traced.End(result, [&](TraceLine &line) {
    if (hasArgument) line.Int("arg", argument);
  });
  return result;
}

}  // namespace

extern "C" {

// Each call is traced when the trace is on (see trace/trace_session.h); the
// capitalised names reach the trace through their twins.
TORVA_EXPORT int TORVA_CALL kopen(const char *deviceName) {
  torva::trace::StartAtOpen();
  const CallTrace traced("Open");
  const int result = Reported(0, [&] { return torva::OpenSession(deviceName); });
  traced.End(result, [&](TraceLine &line) {
    if (deviceName != nullptr) line.Text("name", deviceName);
  });
  return result;
}
TORVA_EXPORT int TORVA_CALL kclose(void) {
  const CallTrace traced("Close");
  const int result = Reported(0, [] { return torva::CloseSession(); });
  traced.End(result);
  if (GetLastError() != TORVA_ERROR_BUSY) torva::trace::StopAtClose();
  return result;
}
TORVA_EXPORT int TORVA_CALL kwrite(const void *data, int length) {
  const CallTrace traced("Write");
  const int result = Reported(-1, [&] { return torva::WriteSession(data, length); });
  traced.End(result, [&](TraceLine &line) {
    line.Int("length", length);
    torva::trace::AddData(line, data, length);
  });
  return result;
}
TORVA_EXPORT int TORVA_CALL kread(void *buffer, int capacity, unsigned timeoutMs) {
  const CallTrace traced("Read");
  const int result = Reported(-1, [&] { return torva::ReadTransaction(buffer, capacity, timeoutMs); });
  traced.End(result, [&](TraceLine &line) {
    line.Int("capacity", capacity).Int("timeout", timeoutMs);
    torva::trace::AddEntry(line, buffer, result);
  });
  return result;
}
TORVA_EXPORT int TORVA_CALL kinterrupt(int code) {
  const CallTrace traced("Interrupt");
  const int result = Reported(0, [&] { return torva::InterruptSession(code); });
  traced.End(result, [&](TraceLine &line) { line.Int("code", code); });
  return result;
}

TORVA_EXPORT int TORVA_CALL Open(const char *deviceName) { return kopen(deviceName); }
TORVA_EXPORT int TORVA_CALL Close(void) { return kclose(); }
TORVA_EXPORT int TORVA_CALL Write(const void *data, int length, int /*ignored*/) { return kwrite(data, length); }
TORVA_EXPORT int TORVA_CALL Read(void *buffer, int capacity, unsigned timeoutMs) {
  return kread(buffer, capacity, timeoutMs);
}
TORVA_EXPORT int TORVA_CALL Interrupt(int code) { return kinterrupt(code); }

TORVA_EXPORT unsigned char TORVA_CALL Register(TorvaAttachCallback callback) {
  torva::trace::RememberCallback(callback != nullptr);
  const CallTrace traced("Register");
  const unsigned char result =
      Reported<unsigned char>(0, [&] { return torva::Succeeded(torva::RegisterCallback(callback)); });
  traced.End(result, [&](TraceLine &line) { line.Int("callback", callback != nullptr ? 1 : 0); });
  return result;
}

TORVA_EXPORT int TORVA_CALL KBFormatType(int format) {
  return TracedKeyboardCall("KBFormatType", format, true, [&] { return torva::PassKBFormatType(format); });
}
TORVA_EXPORT int TORVA_CALL KBAttachDevice(int device) {
  return TracedKeyboardCall("KBAttachDevice", device, true, [&] { return torva::PassKBAttachDevice(device); });
}
TORVA_EXPORT int TORVA_CALL ResetCapsLockFlag(void) {
  return TracedKeyboardCall("ResetCapsLockFlag", 0, false, [] { return torva::PassResetCapsLockFlag(); });
}
TORVA_EXPORT int TORVA_CALL EncryptType(int type) {
  return TracedKeyboardCall("EncryptType", type, true, [&] { return torva::PassEncryptType(type); });
}

}  // extern "C"
