// The Read transaction: one entry from the shared data queue, whichever of the
// keyboard's answer (fetched by a reader thread) and the hook library's
// captured card data comes first.
#pragma once

#include <cstdint>

#include "connector/call_result.h"

namespace torva {

// Bytes copied, 0 (nothing came), or -1, -2, -3, -100 (see connector.h),
// with the reason for each.
CallResult ReadTransaction(void *buffer, int32_t capacity, uint32_t timeoutMs);

}  // namespace torva
