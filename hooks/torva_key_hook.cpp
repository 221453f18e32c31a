// The entry points: each forwards to the capture control.
#include "torva_key_hook.h"

#include "capture_control.h"

namespace {

constexpr int kPlainText = 0;
constexpr int kNoEncryption = 0;

}  // namespace

extern "C" {

int setupHook(void *queue) { return torva::hook::Control().Arm(static_cast<TorvaSharedQueue *>(queue)) ? 1 : 0; }

int uninstallHook(void) {
  torva::hook::Control().Disarm();
  return 1;
}

int Delete(void) { return 0; }

int clearData(void) { return 1; }

int KBFormatType(int format) { return format == kPlainText ? 1 : 0; }

int KBAttachDevice(int) { return 1; }

int ResetCapsLockFlag(void) {
  torva::hook::Control().ResetCapsLock();
  return 1;
}

int EncryptType(int type) { return type == kNoEncryption ? 1 : 0; }

int beginSession(void) { return torva::hook::Control().BeginSession() ? 1 : 0; }

int endSession(void) {
  torva::hook::Control().EndSession();
  return 1;
}

}  // extern "C"
