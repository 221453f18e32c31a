// The fifteen exports. Each is a thin C entry that forwards to one session
// operation; the capitalised names call their lower-case twins.
#include <new>

#include "connector/call_result.h"
#include "connector/notifications.h"
#include "connector/passthrough.h"
#include "connector/read.h"
#include "connector/session.h"
#include "torva/connector.h"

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

extern "C" {

TORVA_EXPORT int TORVA_CALL kopen(const char *deviceName) {
  return Reported(0, [&] { return torva::OpenSession(deviceName); });
}
TORVA_EXPORT int TORVA_CALL kclose(void) {
  return Reported(0, [] { return torva::CloseSession(); });
}
TORVA_EXPORT int TORVA_CALL kwrite(const void *data, int length) {
  return Reported(-1, [&] { return torva::WriteSession(data, length); });
}
TORVA_EXPORT int TORVA_CALL kread(void *buffer, int capacity, unsigned timeoutMs) {
  return Reported(-1, [&] { return torva::ReadTransaction(buffer, capacity, timeoutMs); });
}
TORVA_EXPORT int TORVA_CALL kinterrupt(int code) {
  return Reported(0, [&] { return torva::InterruptSession(code); });
}

TORVA_EXPORT int TORVA_CALL Open(const char *deviceName) { return kopen(deviceName); }
TORVA_EXPORT int TORVA_CALL Close(void) { return kclose(); }
TORVA_EXPORT int TORVA_CALL Write(const void *data, int length, int /*ignored*/) { return kwrite(data, length); }
TORVA_EXPORT int TORVA_CALL Read(void *buffer, int capacity, unsigned timeoutMs) {
  return kread(buffer, capacity, timeoutMs);
}
TORVA_EXPORT int TORVA_CALL Interrupt(int code) { return kinterrupt(code); }

TORVA_EXPORT unsigned char TORVA_CALL Register(TorvaAttachCallback callback) {
  return Reported<unsigned char>(0, [&] { return torva::Succeeded(torva::RegisterCallback(callback)); });
}

TORVA_EXPORT int TORVA_CALL KBFormatType(int format) {
  return Reported(0, [&] { return torva::PassKBFormatType(format); });
}
TORVA_EXPORT int TORVA_CALL KBAttachDevice(int device) {
  return Reported(0, [&] { return torva::PassKBAttachDevice(device); });
}
TORVA_EXPORT int TORVA_CALL ResetCapsLockFlag(void) {
  return Reported(0, [] { return torva::PassResetCapsLockFlag(); });
}
TORVA_EXPORT int TORVA_CALL EncryptType(int type) {
  return Reported(0, [&] { return torva::PassEncryptType(type); });
}

}  // extern "C"
