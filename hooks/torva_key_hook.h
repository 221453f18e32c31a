// TorvaKeyHook: the keyboard-hook library of the connector. The connector
// loads it by file name and calls these plain C entry points (results are
// 32-bit ints); it catches the card data that the keyboard's magnetic-stripe
// reader types and appends each swipe to the connector's shared data queue
// (torva/queue_abi.h).
//
// A swipe is what a card reader types in one burst: up to three tracks, each
// a start sentinel ('%' for track 1, ';' for the others), its characters a
// few milliseconds apart and an end sentinel '?', each perhaps followed by
// characters of the reader's own (a suffix, a check character) and Enter,
// Tab or CR LF. It becomes one queue entry holding the tracks' characters as
// typed, each from its start sentinel to its end sentinel, back to back (US
// layout). Its keystrokes, down and up, are swallowed, so that no card
// character reaches the focused application. A cashier's '%' or ';' is held
// only until it is plain that no reader typed it (a pause of more than 56 ms
// between two keys by their time stamps, or a track ended before its '?')
// and then given back to the application, in order, with the keys held after
// it (replayed with SendInput, marked so that the hook lets its own replay
// pass); a cashier's keystroke is never eaten. Keys no reader types (Ctrl,
// Alt, arrows, function keys, Backspace, Delete, Escape, Caps Lock) and the
// repeats of a key held down pass at once, inside a swipe too, without ending
// it. Details and the exact rules: swipe_assembler.h.
//
// Timing. Pace is judged by the key events' own time stamps, never by when
// they arrive, so events delivered late or in bunches (a busy machine, a
// stalled message loop) are judged as they were typed. Time stamps step with
// the system tick (15.6 ms on a default Windows machine), so a pause counts
// only beyond 40 ms plus one step. With no further key, the clock ends a
// track or a swipe only 250 ms after its pause ran out: a cashier's lone '%'
// or ';' reaches the application about 0.3 s after it was typed, and a swipe
// is queued about 0.37 s after its last key. A second track may follow the
// first after up to 116 ms.
//
// When swipes are caught. From the beginning of a session (beginSession,
// which the connector calls once it has bound the library: at Open and when
// the keyboard is back after a loss) to its end (endSession, which the
// connector calls as it frees the library at Close and at a loss of the
// keyboard), every swipe is recognised and swallowed, whether or not a Read
// waits at the moment: a swipe that comes before the first Read or between
// two Reads waits for the next arming (a Read) and is appended then, for at
// most 5 s; then it is wiped. A swipe that finds the queue full waits for a
// free slot just as long; at most four finished swipes wait, the oldest
// giving way. A swipe under way when the session ends is followed to its end
// and wiped, like every swipe still waiting: a card swiped in one session
// never reaches the next. Outside a session (before Open, after Close, while
// the keyboard is away) a swipe reaches the focused application as
// keystrokes. A connector that never calls beginSession begins the session
// with its first setupHook instead. A swipe longer than 2048 characters (a
// queue slot) keeps its first 2048; nothing of it is given back. The hook
// procedure never waits: finished swipes are appended and held keys replayed
// by the capture thread's loop, with a bounded wait for the queue's mutex.
//
// Decoding follows both Shift keys (one held since before the swipe began,
// by a cashier, is left out, while the reader's own press of it right before
// its '%' counts), Caps Lock (which inverts the case of letters, as readers
// that correct for it expect; a change of it inside a swipe is followed) and
// the digits of the numeric keypad. Only the US layout is decoded; a reader
// set up for another layout is not supported.
//
// What cannot be told apart, and what happens then:
//   - A character key that the cashier presses inside a reader's burst looks
//     like the reader's own: it is taken into the track (and so into the card
//     data), or given back with the track when the track does not end with
//     its '?'.
//   - A cashier's ';' (or '%') followed within 56 ms by a reader's swipe: the
//     ';' begins the track, and the card's own sentinel becomes a character of
//     it. The swipe is swallowed and queued with the extra ';' in front.
//   - A barcode scanner, or any device that types at a reader's pace, whose
//     text begins with '%' or ';' and contains a '?' is taken for a card: its
//     text up to the '?' is queued as a swipe and nothing of it reaches the
//     application. Other text such a device types passes as typed.
//   - A reader set up with a prefix (characters before its first start
//     sentinel): the prefix reaches the application; the card does not. To
//     swallow it, every key of the cashier would have to be held back and
//     replayed.
//   - Swipes that follow each other with less than 116 ms between them, the
//     second beginning with ';': they are taken for tracks of one card (at
//     most three tracks; a '%' always begins a new card).
//
//   setupHook(queue)     arms capture into `queue`, a TorvaSharedQueue, and
//                        begins the session if none is under way. Starts the
//                        capture thread if it is not running and returns once
//                        its hook is installed, so a swipe typed right after
//                        is caught. 1: armed; 0: no queue given, or the
//                        thread or its hook could not be set up.
//   uninstallHook()      ends one arming; after the last, nothing more is
//                        appended to the queue until capture is armed again;
//                        swipes are still caught and wait for that. 1.
//   clearData()          nothing to clear: a swipe under way is followed to its
//                        end and a finished one waits for the next Read, so
//                        that no card is lost half-read. 1.
//   beginSession()       a session begins: swipes are caught from now on and
//                        wait for the first arming. Starts the capture
//                        thread if it is not running and returns once its
//                        hook is installed. 1: capturing; 0: the thread or
//                        its hook could not be set up (the next setupHook
//                        tries again). Optional for the connector, which
//                        calls it when the library has it.
//   endSession()         the session is over: what it captured is wiped, as
//                        above, and swipes are no longer caught until the next
//                        beginSession or setupHook. Optional for the connector, which calls it
//                        when the library has it. 1.
//   Delete()             does nothing. 0.
//   KBFormatType(format) the form of captured data: 0, plain text (the
//                        characters as typed), is the only one; 1 for 0, 0
//                        (refused) for any other value.
//   EncryptType(type)    encryption of captured data: 0, none, is the only
//                        one; 1 for 0, 0 (refused) for any other value.
//   KBAttachDevice(n)    nothing to attach: the hook sees every keyboard. 1.
//   ResetCapsLockFlag()  capture follows Caps Lock from the Caps Lock keys it
//                        sees, starting from the system's state when the
//                        capture thread starts; this takes the state from the
//                        system again (GetKeyState), for when it changed
//                        unseen. 1.
//
// The capture thread runs the low-level keyboard hook's message loop (such a
// hook is called on the thread that installed it, and the connector's thread
// blocks inside Read). It holds a reference to this module for as long as it
// runs and ends itself, releasing that reference, two seconds after the
// session ended with nothing under way; so the module is never unloaded
// under it, and nothing waits for it at unload.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int setupHook(void *queue);
int uninstallHook(void);
int Delete(void);
int clearData(void);
int KBFormatType(int format);
int KBAttachDevice(int device);
int ResetCapsLockFlag(void);
int EncryptType(int type);
int beginSession(void);
int endSession(void);

#ifdef __cplusplus
}
#endif
