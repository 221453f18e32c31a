// The fifteen exports. Each is a thin C entry that forwards to one session
// operation; the capitalised names call their lower-case twins.
#include "connector/notifications.h"
#include "connector/passthrough.h"
#include "connector/read.h"
#include "connector/session.h"
#include "torva/connector.h"

namespace {

// No C++ exception may unwind into the host's frames: a host built with
// another compiler, or in C, has no handler for it and the process would be
// ended. An operation that throws (out of memory, a failed lock) gives the
// export's failure result instead.
template <class Result, class Operation>
Result Guarded(Result failure, Operation operation) noexcept {
  try {
    return operation();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

TORVA_EXPORT int TORVA_CALL kopen(const char *deviceName) {
  return Guarded(0, [&] { return torva::OpenSession(deviceName); });
}
TORVA_EXPORT int TORVA_CALL kclose(void) {
  return Guarded(0, [] { return torva::CloseSession(); });
}
TORVA_EXPORT int TORVA_CALL kwrite(const void *data, int length) {
  return Guarded(-1, [&] { return torva::WriteSession(data, length); });
}
TORVA_EXPORT int TORVA_CALL kread(void *buffer, int capacity, unsigned timeoutMs) {
  return Guarded(-1, [&] { return torva::ReadTransaction(buffer, capacity, timeoutMs); });
}
TORVA_EXPORT int TORVA_CALL kinterrupt(int code) {
  return Guarded(0, [&] { return torva::InterruptSession(code); });
}

TORVA_EXPORT int TORVA_CALL Open(const char *deviceName) { return kopen(deviceName); }
TORVA_EXPORT int TORVA_CALL Close(void) { return kclose(); }
TORVA_EXPORT int TORVA_CALL Write(const void *data, int length, int /*ignored*/) { return kwrite(data, length); }
TORVA_EXPORT int TORVA_CALL Read(void *buffer, int capacity, unsigned timeoutMs) {
  return kread(buffer, capacity, timeoutMs);
}
TORVA_EXPORT int TORVA_CALL Interrupt(int code) { return kinterrupt(code); }

TORVA_EXPORT unsigned char TORVA_CALL Register(TorvaAttachCallback callback) {
  return Guarded<unsigned char>(0, [&] { return torva::RegisterCallback(callback); });
}

TORVA_EXPORT int TORVA_CALL KBFormatType(int format) {
  return Guarded(0, [&] { return torva::PassKBFormatType(format); });
}
TORVA_EXPORT int TORVA_CALL KBAttachDevice(int device) {
  return Guarded(0, [&] { return torva::PassKBAttachDevice(device); });
}
TORVA_EXPORT int TORVA_CALL ResetCapsLockFlag(void) {
  return Guarded(0, [] { return torva::PassResetCapsLockFlag(); });
}
TORVA_EXPORT int TORVA_CALL EncryptType(int type) {
  return Guarded(0, [&] { return torva::PassEncryptType(type); });
}

}  // extern "C"
