// The session operations behind the exports Open, Close, Write and Interrupt.
#pragma once

#include <cstdint>

namespace torva {

// Parses the name, opens the device object, binds the hook library, selects
// the status bytes and creates the interrupt event. 1 or 0. Refused with 0
// while a session is open (see connector.h).
int OpenSession(const char *deviceName);

// Interrupts a waiting Read, drains the queue, closes the device object,
// unbinds the hook library and closes the interrupt event. Nonzero when an
// interrupt event was closed.
int CloseSession();

// -1 while the device is not open, else the writer's result.
int WriteSession(const void *data, int32_t length);

// Code 1 signals the interrupt event; code 0 asks whether it exists.
int InterruptSession(int32_t code);

}  // namespace torva
