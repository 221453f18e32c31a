#include "connector/process_objects.h"

#include "monitor/connector_device.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {
// Both live in zero-initialised static storage; their order in this file is
// their order of construction.
ThreadSafeDataQueue sharedQueue;
ConnectorDevice theDevice;
}  // namespace

ThreadSafeDataQueue &SharedQueue() { return sharedQueue; }
ConnectorDevice &TheDevice() { return theDevice; }

}  // namespace torva
