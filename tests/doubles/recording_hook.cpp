// A hook library that records its calls, can break the queue protocol on
// purpose, and can stand in front of another hook library. Built three
// times: complete, without "clearData" (DOUBLE_WITHOUT_CLEAR_DATA) and
// without the optional KB entry points (DOUBLE_WITHOUT_OPTIONAL).
#include "doubles/recording_hook.h"

#include "torva/queue_abi.h"

#ifdef _WIN32
#define DOUBLE_EXPORT extern "C" __declspec(dllexport)
#define DOUBLE_CALL __cdecl
#else
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
#define DOUBLE_CALL
#endif

namespace {

using torva::test::HookDoubleControl;

HookDoubleControl doubleControl;  // zero-initialised static storage

HookDoubleControl &Control() { return doubleControl; }

int Record(torva::test::HookEntry entry, char letter, int argument = 0) {
  HookDoubleControl &control = Control();
  control.calls[entry] += 1;
  control.lastArgument[entry] = argument;
  const int at = control.logLength.fetch_add(1);
  if (at < static_cast<int>(sizeof control.log) - 1) control.log[at] = letter;
  return control.results[entry].load();
}

struct DefaultResults {
  DefaultResults() {
    HookDoubleControl &control = Control();
    for (auto &result : control.results) result = 1;
  }
} defaultResults;

}  // namespace

DOUBLE_EXPORT HookDoubleControl *DOUBLE_CALL hook_double_control() { return &Control(); }

namespace {

// Appends one entry by the producer protocol, with the length the test chose.
void AppendScriptedEntry(TorvaSharedQueue *queue) {
  HookDoubleControl &control = Control();
  if (WaitForSingleObject(queue->mutex, INFINITE) != WAIT_OBJECT_0) return;
  if (TorvaQueueSlot *slot = torva_queue_claim_free_slot(queue)) {
    memcpy(slot->data, control.appendBytes, sizeof control.appendBytes);
    slot->length = control.appendLength.load();
    if (!torva_queue_push(queue, slot)) torva_queue_release_slot(slot);
  }
  ReleaseSemaphore(queue->semaphore, 1, nullptr);
  ReleaseMutex(queue->mutex);
}

// Breaks the protocol the way the test chose, under the mutex.
void Misbehave(TorvaSharedQueue *queue) {
  HookDoubleControl &control = Control();
  if (WaitForSingleObject(queue->mutex, INFINITE) != WAIT_OBJECT_0) return;
  switch (control.misbehaviour.load()) {
    case torva::test::kQueueForeignEntry:
      if (queue->count >= 0 && queue->count < TORVA_QUEUE_SLOT_COUNT) {
        queue->entries[queue->count++] = static_cast<TorvaQueueSlot *>(control.foreignEntry.load());
      }
      ReleaseSemaphore(queue->semaphore, 1, nullptr);
      break;
    case torva::test::kSetCount:
      queue->count = control.badCount.load();
      break;
    default:
      break;
  }
  ReleaseMutex(queue->mutex);
}

}  // namespace

DOUBLE_EXPORT int DOUBLE_CALL setupHook(void *queue) {
  HookDoubleControl &control = Control();
  control.lastQueue = queue;
  if (control.appendOnSetup.load() != 0) AppendScriptedEntry(static_cast<TorvaSharedQueue *>(queue));
  if (control.misbehaviour.load() != torva::test::kBehaves) Misbehave(static_cast<TorvaSharedQueue *>(queue));
  const int result = Record(torva::test::kSetupHook, 'S');
  auto forward = control.forwardSetupHook.load();
  if (forward == nullptr) return result;
  const int forwarded = forward(queue);
  if (forwarded != 0 && control.armedEvent.load() != nullptr) SetEvent(control.armedEvent.load());
  return forwarded;
}
DOUBLE_EXPORT int DOUBLE_CALL uninstallHook() {
  const int result = Record(torva::test::kUninstallHook, 'U');
  auto forward = Control().forwardUninstallHook.load();
  return forward == nullptr ? result : forward();
}
DOUBLE_EXPORT int DOUBLE_CALL Delete() { return Record(torva::test::kDelete, 'D'); }
#ifndef DOUBLE_WITHOUT_CLEAR_DATA
DOUBLE_EXPORT int DOUBLE_CALL clearData() {
  const int result = Record(torva::test::kClearData, 'C');
  auto forward = Control().forwardClearData.load();
  return forward == nullptr ? result : forward();
}
#endif
#ifndef DOUBLE_WITHOUT_OPTIONAL
DOUBLE_EXPORT int DOUBLE_CALL KBFormatType(int format) { return Record(torva::test::kKBFormatType, 'F', format); }
DOUBLE_EXPORT int DOUBLE_CALL KBAttachDevice(int device) { return Record(torva::test::kKBAttachDevice, 'A', device); }
DOUBLE_EXPORT int DOUBLE_CALL ResetCapsLockFlag() {
  const int result = Record(torva::test::kResetCapsLockFlag, 'R');
  auto forward = Control().forwardResetCapsLockFlag.load();
  return forward == nullptr ? result : forward();
}
DOUBLE_EXPORT int DOUBLE_CALL EncryptType(int type) { return Record(torva::test::kEncryptType, 'E', type); }
DOUBLE_EXPORT int DOUBLE_CALL beginSession() {
  auto forward = Control().forwardBeginSession.load();
  return forward == nullptr ? 1 : forward();
}
DOUBLE_EXPORT int DOUBLE_CALL endSession() {
  auto forward = Control().forwardEndSession.load();
  return forward == nullptr ? 1 : forward();
}
#endif
