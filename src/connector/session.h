// The session operations behind the exports Open, Close, Write and Interrupt.
#pragma once

#include <cstdint>

#include "connector/call_result.h"

namespace torva {

// Parses the name, opens the device object, binds the hook library, selects
// the status bytes and creates the interrupt event. 1 or 0. Refused with 0
// while a session is open (see connector.h).
CallResult OpenSession(const char *deviceName);

// Interrupts a waiting Read, drains the queue, closes the device object,
// unbinds the hook library and closes the interrupt event. Nonzero when an
// interrupt event was closed.
CallResult CloseSession();

// -1 while the device is not open, else the writer's result; the reason is
// the first refused report's when the keyboard refused one.
CallResult WriteSession(const void *data, int32_t length);

// Code 1 signals the interrupt event; code 0 asks whether it exists.
CallResult InterruptSession(int32_t code);

// Why there is no keyboard to talk to: lost from an open session
// (TORVA_ERROR_DEVICE_NOT_CONNECTED), or no session (TORVA_ERROR_NOT_OPEN).
DWORD LostOrNotOpen();

}  // namespace torva
