// The library's two static objects, built at load in this order and destroyed
// at unload in the reverse order: the shared data queue (which creates the
// named semaphore "sema_TSDQ" and mutex "mutex_TSDQ") and the one device
// object, which starts closed.
#pragma once

namespace torva {

class ThreadSafeDataQueue;
class ConnectorDevice;

ThreadSafeDataQueue &SharedQueue();
ConnectorDevice &TheDevice();

}  // namespace torva
