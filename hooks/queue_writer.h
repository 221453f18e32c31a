// Appending a finished swipe to the connector's shared data queue by its
// producer protocol (torva/queue_abi.h), with a bounded wait for the queue's
// mutex: the capture thread never blocks for long, and a swipe that finds no
// room is kept by the caller for a later try.
#pragma once

#include <cstddef>

#include "torva/queue_abi.h"

namespace torva::hook {

enum class Appended {
  Done,    // the swipe is queued
  NoRoom,  // no free slot, or 16 entries queued: try again later
  Busy,    // the mutex was not had in time, or the queue lacks its objects
};

Appended AppendSwipe(TorvaSharedQueue *queue, const unsigned char *data, size_t length, DWORD mutexWaitMs);

}  // namespace torva::hook
