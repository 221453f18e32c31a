// Calling the host's attach callback whatever calling convention it really
// has. The callback is declared cdecl: the caller removes the two arguments.
// A callback of the stdcall convention removes them itself, the most common
// slip in a host's declarations (a .NET delegate without
// [UnmanagedFunctionPointer(CallingConvention.Cdecl)] is stdcall), and called
// as cdecl it would leave the monitor thread's stack pointer 8 bytes off,
// which later crashes the thread. On 32-bit Windows the call goes through a
// small routine that keeps the stack pointer in its frame pointer and
// restores it from there, so either convention returns to a sound stack.
// Elsewhere (64-bit Windows, where __stdcall is ignored and the caller always
// owns the stack, and Linux) there is one calling convention and the call is
// direct.
#pragma once

#include "torva/connector.h"

namespace torva {

int CallHostCallback(TorvaAttachCallback callback, int state, int arg);

}  // namespace torva
