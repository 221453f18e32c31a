// The recording hook-library double: what it was called with, and the results
// a test wants it to give. Tests reach it through the double's extra export
// "hook_double_control".
#pragma once

#include <atomic>

namespace torva::test {

enum HookEntry {
  kSetupHook,
  kUninstallHook,
  kDelete,
  kClearData,
  kKBFormatType,
  kKBAttachDevice,
  kResetCapsLockFlag,
  kEncryptType,
  kHookEntryCount
};

struct HookDoubleControl {
  // Results the entry points give (setupHook, uninstallHook, clearData,
  // KBFormatType, KBAttachDevice, ResetCapsLockFlag, EncryptType).
  std::atomic<int> results[kHookEntryCount];
  // How often each entry point was called.
  std::atomic<int> calls[kHookEntryCount];
  // The last integer argument of the KB entry points and EncryptType.
  std::atomic<int> lastArgument[kHookEntryCount];
  // The queue address setupHook received last.
  std::atomic<void *> lastQueue;
  // The calls in order, one letter each: S setupHook, U uninstallHook,
  // C clearData, F KBFormatType, A KBAttachDevice, R ResetCapsLockFlag,
  // E EncryptType.
  char log[256];
  std::atomic<int> logLength;
  // When appendOnSetup is set, every setupHook appends one entry of
  // appendBytes to the queue it receives, recording appendLength as the
  // entry's length whatever it is (a faulty hook library's entry).
  std::atomic<int> appendOnSetup;
  std::atomic<int> appendLength;
  unsigned char appendBytes[16];
  // When misbehaviour is set, every setupHook then breaks the queue
  // protocol, under the queue's mutex, as a faulty hook library would.
  std::atomic<int> misbehaviour;  // a QueueMisbehaviour
  std::atomic<void *> foreignEntry;
  std::atomic<int> badCount;
  // When forwardSetupHook is set, setupHook, uninstallHook and clearData call
  // these (another hook library's entry points) and give their results,
  // still recording the calls. After a forwarded setupHook succeeded,
  // armedEvent (an event the test made) is set: the other library is armed
  // until the next uninstallHook.
  std::atomic<int (*)(void *)> forwardSetupHook;
  std::atomic<int (*)()> forwardUninstallHook;
  std::atomic<int (*)()> forwardClearData;
  // ResetCapsLockFlag likewise, when this is set.
  std::atomic<int (*)()> forwardResetCapsLockFlag;
  // beginSession and endSession, not recorded (the call logs stay those of
  // the eight entry points), go to these when they are set.
  std::atomic<int (*)()> forwardBeginSession;
  std::atomic<int (*)()> forwardEndSession;
  std::atomic<void *> armedEvent;
};

enum QueueMisbehaviour {
  kBehaves,
  kQueueForeignEntry,  // lists foreignEntry as one more entry and announces it
  kSetCount,           // sets the queue's count to badCount
};

using HookDoubleControlFunction = HookDoubleControl *(*)();

}  // namespace torva::test
