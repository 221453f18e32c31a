#include "connector/process_objects.h"

#include "connector/session_state.h"
#include "monitor/connector_device.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {

// The device object's losses and returns go to the session's trampoline,
// which is null before Register and after Close.
void NotifySession(int kind) {
  if (NotificationTrampolineFunction trampoline = SessionTrampoline()) trampoline(kind, 0);
}

// Both live in zero-initialised static storage; their order in this file is
// their order of construction.
ThreadSafeDataQueue sharedQueue;
ConnectorDevice theDevice{&NotifySession};
}  // namespace

ThreadSafeDataQueue &SharedQueue() { return sharedQueue; }
ConnectorDevice &TheDevice() { return theDevice; }

}  // namespace torva
