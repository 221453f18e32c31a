// TorvaKeyHook: the keyboard-hook library of the connector. The connector
// loads it by file name and calls these eight plain C entry points (results
// are 32-bit ints); while capture is armed, it catches the card data that the
// keyboard's magnetic-stripe reader types and appends each swipe to the
// connector's shared data queue (torva/queue_abi.h).
//
// A swipe is a start sentinel ('%' or ';') and the characters typed after
// it, up to the Enter key or until 100 ms pass without a keystroke. It becomes
// one queue entry holding the characters as typed (US layout, shift for
// capitals and symbols, no Enter). Its keystrokes, down and up, sentinel and
// Enter included, are swallowed, so they never reach the focused
// application; every other keystroke passes on. While disarmed nothing is
// captured or swallowed.
//
//   setupHook(queue)     arms capture into `queue`, a TorvaSharedQueue. Starts
//                        the capture thread if it is not running and returns
//                        once its hook is installed, so a swipe typed right
//                        after is caught. 1: armed; 0: no queue given, or the
//                        thread or its hook could not be set up.
//   uninstallHook()      disarms capture and discards an unfinished swipe.
//                        Nothing is appended to the queue once it returns. 1.
//   clearData()          discards an unfinished swipe; capture stays armed or
//                        disarmed as it was. 1.
//   Delete()             does nothing. 0.
//   KBFormatType(format) the form of captured data: 0, plain text (the
//                        characters as typed), is the only one; 1 for 0, 0
//                        (refused) for any other value.
//   EncryptType(type)    encryption of captured data: 0, none, is the only
//                        one; 1 for 0, 0 (refused) for any other value.
//   KBAttachDevice(n)    nothing to attach: the hook sees every keyboard. 1.
//   ResetCapsLockFlag()  capture decodes letters from the shift keys alone and
//                        keeps no Caps Lock state, so there is nothing to
//                        reset. 1.
//
// The capture thread runs the low-level keyboard hook's message loop (such a
// hook is called on the thread that installed it, and the connector's thread
// blocks inside Read). It holds a reference to this module for as long as it
// runs and ends itself, releasing that reference, once capture has been
// disarmed for two seconds; so the module is never unloaded under it, and
// nothing waits for it at unload.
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

#ifdef __cplusplus
}
#endif
