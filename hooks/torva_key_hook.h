// TorvaKeyHook: the keyboard-hook library of the connector. The connector
// loads it by file name and calls these eight plain C entry points (results
// are 32-bit ints); while capture is armed, it catches the card data that the
// keyboard's magnetic-stripe reader types and appends each swipe to the
// connector's shared data queue (torva/queue_abi.h).
//
// A swipe is what a card reader types in one burst: each track a start
// sentinel ('%' or ';'), its characters a few milliseconds apart and an end
// sentinel '?' with perhaps one check character, each track perhaps ended by
// Enter or Tab. It becomes one queue entry holding the tracks' characters as
// typed, back to back (US layout; no Enter or Tab). Its keystrokes, down and
// up, are swallowed, so that no card character reaches the focused
// application. A cashier's '%' or ';' is held only until it is plain that no
// reader typed it (a pause of more than 40 ms before the next key, or a
// track of the wrong shape), and then given back to the application, in
// order, with the keys held after it (replayed with SendInput, marked so
// that the hook lets its own replay pass); a cashier's keystroke is never
// eaten. A swipe ends 50 ms after the Enter or Tab of its last track, or
// 40 ms after its last key when the reader sends neither. Details and the
// exact rules: swipe_assembler.h.
//
// Capture is armed from setupHook to its uninstallHook; overlapping pairs
// (a Read and a KBAttachDevice) are counted, and capture stays armed until
// the last pair has ended. A swipe starts only while armed, but once it has
// started it is followed to its end even after the last uninstallHook, and
// then appended to the queue as soon as capture is armed again (for at most
// 5 s; then it is wiped). A finished swipe that finds the queue full waits
// for a free slot just as long; at most four finished swipes wait, the
// oldest giving way. A swipe longer than 2048 characters (a queue slot) is
// cut at 2048. The hook procedure never waits: finished swipes are appended
// and held keys replayed by the capture thread's loop, with a bounded wait
// for the queue's mutex.
//
// Decoding follows both Shift keys (one held since before the swipe began,
// by a cashier, is left out), Caps Lock (which inverts the case of letters,
// as readers that correct for it expect) and the digits of the numeric
// keypad. Only the US layout is decoded; a reader set up for another layout
// is not supported.
//
//   setupHook(queue)     arms capture into `queue`, a TorvaSharedQueue. Starts
//                        the capture thread if it is not running and returns
//                        once its hook is installed, so a swipe typed right
//                        after is caught. 1: armed; 0: no queue given, or the
//                        thread or its hook could not be set up.
//   uninstallHook()      ends one arming; after the last, nothing more is
//                        appended to the queue it was armed with until capture
//                        is armed again. 1.
//   clearData()          nothing to clear: a swipe under way is followed to its
//                        end and a finished one waits for the next Read, so
//                        that no card is lost half-read. 1.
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
// runs and ends itself, releasing that reference, once capture has been
// disarmed, with nothing under way, for two seconds; so the module is never
// unloaded under it, and nothing waits for it at unload.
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
int endSession(void);

#ifdef __cplusplus
}
#endif
