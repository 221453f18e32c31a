// The trace of one session, from Open to Close: switched on at Open when the
// setting says so (trace_setting.h), written by a thread of its own from a
// bounded buffer (record_buffer.h) into two bounded files (trace_files.h).
//
// With the trace off, each trace point costs one atomic load and nothing
// else: no call of the platform, no allocation, no lock.
#pragma once

#include <cstdint>

#include "trace/trace_line.h"

namespace torva::trace {

// True while records are taken.
bool On();

// Microseconds since the trace started.
int64_t NowUs();

// The calling thread's id as the trace names it.
uint32_t ThreadId();

// Hands a finished line to the writer, or counts it as lost.
void Emit(TraceLine &line);

// Reads the setting and, when it is on and no trace runs, starts one. Called
// by Open before its own work.
void StartAtOpen();

// Ends the trace: its last records are written, then the writer thread ends.
// Called by Close after its own work.
void StopAtClose();

// Whether the host has an attach callback registered, remembered whether or
// not a trace runs, so that a trace begun later can say so.
void RememberCallback(bool registered);

}  // namespace torva::trace
