// The keyboard input stream, which every key event goes through, typed on the
// keyboard or injected with SendInput. The stream carries one run of events at
// a time, and runs enter it in the order their threads asked for it: one
// keystroke of the keyboard, or all the events of one SendInput call, which
// nothing intersperses (as Windows documents). Each event runs through the
// low-level hook chain; one that no hook swallowed updates the key state and
// reaches the focused application.
//
// A thread waiting for the stream runs the cross-thread calls that arrive for
// it meanwhile, among them its hook procedures: the thread that owns a hook
// may insert input while another thread's keystroke waits on that hook.
// Input inserted by a hook procedure while a run is under way, or by a thread
// that delivers a run or waits for the stream, from a call it runs meanwhile
// (a sent message, say), would wait on itself if it waited for the stream: it
// joins the run under way instead (or, with the stream free for a moment,
// the next run), after that run's events and ahead of the threads still
// waiting, and the insertion returns at once.
#pragma once

#include <vector>

#include "winsim/windows.h"

namespace winsim {

// A key event as the keyboard sends it: the layout's scan code, no flags but
// LLKHF_UP, no extra information, stamped `time`.
KBDLLHOOKSTRUCT TypedKeyEvent(DWORD virtualKey, bool keyUp, DWORD time);

// Inserts `events` as one run and returns once they went through, or were
// queued behind the run under way (see above). False when the calling thread
// was terminated before the stream was its own; nothing was inserted then.
bool InsertKeyEvents(const std::vector<KBDLLHOOKSTRUCT> &events);

}  // namespace winsim
