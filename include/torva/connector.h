/*
 * torva/connector.h - the host's interface to torvaConnector.
 *
 * torvaConnector connects a point-of-sale host to a USB keyboard with a
 * built-in magnetic-stripe reader. Load torvaConnector.dll (Windows) or
 * libtorvaConnector.so (Linux, over the simulated platform winsim) and call
 * the functions below. All are plain C functions with the caller-cleans-stack
 * (cdecl) convention; none raises an exception.
 *
 * A session starts with a successful Open and ends with Close:
 *
 *   if (Open("TORVA\\05F9\\2030")) {
 *     Write(command, commandLength, 0);
 *     int n = Read(answer, sizeof answer, 2000);   // bytes, 0 or a code
 *     Close();
 *   }
 *
 * Device names: "TORVA", a separator, the vendor ID in hexadecimal, a
 * separator, the product ID in hexadecimal, optionally a separator and any
 * text. Separators are '\', '/' or '.'; case does not matter; spaces, tabs
 * and line feeds are ignored; at most 256 characters.
 *
 * Result codes (TORVA_*) are listed below; success is 1 or a byte count.
 *
 * Choices of this implementation:
 *   - Open while a session is open (from an Open that reached the device
 *     search, until Close) is refused: it returns 0 and leaves the open
 *     session exactly as it was. Call Close first.
 *   - An Open after an Open that returned 0 (the keyboard absent, say) first
 *     releases what that Open left, as Close would, and then runs normally,
 *     so a host may retry Open until the keyboard is plugged in. Each such
 *     release takes Close's time (at least 1310 ms).
 *   - The attach callback runs on the connector's monitor thread. Close or
 *     Open called from inside it work: a Close there ends the session and
 *     the monitor, which goes once the callback has returned; an Open there
 *     never leaves a second monitor. While another thread's Open or Close
 *     runs, a Close or Open from the callback returns 0 at once and leaves
 *     the session to that call.
 *   - Whatever waits inside the attach callback waits with the monitor: a
 *     Read with a timeout there keeps every device and power event waiting
 *     for that long (and the system's broadcast with it), and other Reads
 *     are refused as busy meanwhile. Read there with timeout 0 if at all.
 *   - Open returns once the monitor listens for device events, so an unplug
 *     right after Open is heard. A monitor that does not listen within 2 s
 *     (a very busy machine) checks the keyboard itself once it does. A loss
 *     heard while Open is still under way is handled, and reported to the
 *     attach callback, once Open has returned.
 *   - Close never terminates the monitor thread: it waits until the thread
 *     has ended, however late it got going.
 *   - The attach callback is declared cdecl, but one of the stdcall
 *     convention (a .NET delegate without CallingConvention.Cdecl, say) is
 *     called safely too: the monitor thread's stack is restored after it.
 *   - A loss of the keyboard wakes a waiting Read only after the callback
 *     with state 0 has returned, and frees the hook library and closes the
 *     interrupt event only once that Read has returned. A return of the
 *     keyboard that finds the hook library still bound (Register came after
 *     a loss) uses it as it is.
 *   - Open and Close never overlap: a Close called while an Open runs on
 *     another thread waits for it to finish and then closes what it opened,
 *     so both results describe what happened and nothing is left behind.
 *   - The hook library ("TorvaKeyHook.dll", else "CardWedgeHook.dll") is
 *     loaded only from the directory that holds the connector library, then
 *     from the system directory (GetSystemDirectory), each by its full
 *     path; never from the current directory or PATH. This works on
 *     Windows 7 without its loader update as well, and from any install
 *     directory: the wide-character calls take names outside the ANSI code
 *     page and paths longer than MAX_PATH.
 *   - Both DLLs run on Windows 7 and later (they use the system's slim
 *     reader/writer locks), and an unload gives back everything a load took
 *     (no TLS slot, handle or thread is left), so a host may load and
 *     unload the connector once per transaction.
 *   - The settle delay after each Write is the DELAY value (REG_DWORD or
 *     REG_DWORD_BIG_ENDIAN, milliseconds) under the key
 *     HKEY_LOCAL_MACHINE\SOFTWARE\opos_common\torva, read afresh at every
 *     search for the keyboard (each Open, and each time the keyboard is
 *     found again). It is held to 25 to 4095 ms: a value below 25, or no
 *     value, gives 25; a value above 4095 gives 4095 (so 4120 gives 4095 ms,
 *     not 24 ms, and 4096 does not make Open fail). A REG_DWORD_BIG_ENDIAN value is read most significant byte
 *     first, so 100 means 100 ms whichever of the two types holds it.
 *   - A session trace, off by default: a nonzero REG_DWORD TRACE beside
 *     DELAY, read at each Open, traces the session that Open begins until
 *     Close, one JSON line per export call (arguments, result, last error,
 *     duration, thread), feature report (hex), keyboard search, device or
 *     power event and supervisor action, and attach callback. A Read's entry
 *     appears in hex only when it begins with a status byte (06, 15, 17, 60,
 *     E0); card data appears only as its shape (separators kept, '*' for
 *     every other byte). Two files of 8 MiB at most, "torva-trace.jsonl" and
 *     "torva-trace.old.jsonl", in the directory TRACEDIR (REG_SZ, an absolute
 *     path without "." or ".." components; anything else leaves the trace
 *     off) or else beside the connector's module file; written by a thread
 *     of their own, so no call waits for the disk (records that find the
 *     buffer full are counted as lost). See the host guide.
 *   - No C++ exception ever leaves an export. An internal failure that would
 *     raise one (the system out of memory, say) gives the export's failure
 *     result: 0 for Open, Close, Interrupt, Register and the keyboard-mode
 *     calls, TORVA_NOT_OPEN for Read and Write.
 *   - NULL arguments never crash: Open(NULL) returns 0, Write(NULL, n > 0, x)
 *     sends nothing and returns 0, Read(NULL, capacity > 0, t) returns
 *     TORVA_NOT_OPEN before it installs the hook; each sets the calling
 *     thread's last error to TORVA_ERROR_INVALID_ARGUMENT (87).
 *   - One Read at a time: a Read called while another Read is in progress
 *     (on another thread) is refused at once with TORVA_NOT_OPEN, and so is
 *     a Read that starts while Close is under way.
 *   - A Read that gives up with TORVA_NOT_OPEN after it installed the hook
 *     (the reader thread could not be started, or the interrupt event could
 *     not be reset) removes the hook again before it returns, so no
 *     keystrokes stay captured.
 *   - An Interrupt(1) given once a Read has begun always ends that Read
 *     with TORVA_INTERRUPTED, even when it lands while the Read is still
 *     installing the hook or starting its reader; one given before the Read
 *     began is cleared by it.
 *   - A Read whose session has no interrupt event (after a return of the
 *     keyboard that could not create one) cannot be interrupted by
 *     Interrupt(1), but Close still ends its wait with TORVA_INTERRUPTED.
 *   - An entry whose recorded length is negative or above 2048 (only a
 *     faulty hook library can queue one) is dropped and the Read returns
 *     TORVA_NOT_OPEN; nothing is copied.
 *   - Close and a loss of the keyboard wake a waiting Read and wait for it
 *     to return before they release the hook library and the interrupt
 *     event, so a Read never calls into an unloaded library.
 *   - Reader threads keep the connector loaded until they end, so a host may
 *     unload it right after Close.
 */
#ifndef TORVA_CONNECTOR_H
#define TORVA_CONNECTOR_H

/* The version of this interface and of the library that implements it. */
#define TORVA_CONNECTOR_VERSION_MAJOR 0
#define TORVA_CONNECTOR_VERSION_MINOR 1
#define TORVA_CONNECTOR_VERSION_PATCH 0
#define TORVA_CONNECTOR_VERSION "0.1.0"

#ifdef _WIN32
#define TORVA_CALL __cdecl
#else
#define TORVA_CALL
#endif

#if defined(TORVA_BUILDING_CONNECTOR) && !defined(_WIN32)
#define TORVA_EXPORT __attribute__((visibility("default")))
#else
#define TORVA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results shared by the exports. */
enum {
  TORVA_OK = 1,
  TORVA_FAILED = 0,
  TORVA_NOT_OPEN = -1,           /* not open, bad state, or no room in the buffer */
  TORVA_HOOK_SETUP_FAILED = -2,  /* the hook library could not install its hook */
  TORVA_HOOK_REMOVE_FAILED = -3, /* the hook library could not remove its hook */
  TORVA_INTERRUPTED = -100       /* the Read was ended by Interrupt(1), Close or a loss */
};

/* Why a call failed: every export sets the calling thread's last error
 * (SetLastError) as the last thing before it returns. Read it with
 * GetLastError right after the call, on the same thread: on Windows from
 * kernel32, on Linux from winsim ("winsim/windows.h"). A call that succeeded
 * clears it to TORVA_ERROR_NONE; a result that is no failure (Read's 0 when
 * nothing came, Write's length when the keyboard refused a report) leaves
 * the reason given at the export. The values are the platform's own error
 * codes (ERROR_* in <windows.h>, named in brackets), so FormatMessage gives
 * their text on Windows. A code not listed is a platform call's own failure
 * passed on (ERROR_NOT_ENOUGH_MEMORY from CreateEventA, say).
 *
 *   Open       MALFORMED_NAME, ZERO_ID, INVALID_ARGUMENT (NULL),
 *              ALREADY_OPEN, DEVICE_NOT_CONNECTED (keyboard absent),
 *              HOOK_LIBRARY_MISSING, HOOK_ENTRY_MISSING, BUSY (from the
 *              attach callback while another thread's Open or Close runs)
 *   Close      NOT_OPEN (no session was fully open: result 0), BUSY (as Open)
 *   Write      NOT_OPEN (-1, no session), DEVICE_NOT_CONNECTED (-1, the
 *              keyboard is lost), INVALID_ARGUMENT (0: NULL data, negative
 *              length), NO_FEATURE_REPORTS (0: the keyboard's collection has
 *              no usable feature report); with the result `length`, the
 *              platform's reason when the keyboard refused a report (NONE
 *              when it took them all)
 *   Read       NOT_OPEN, DEVICE_NOT_CONNECTED, INVALID_ARGUMENT (NULL),
 *              BUSY (another Read in progress, or Close under way),
 *              HOOK_LIBRARY_MISSING (-1: the keyboard came back without
 *              one), BUFFER_TOO_SMALL (-1: the entry was longer than
 *              `capacity` and is lost), BAD_ENTRY (-1), HOOK_NOT_INSTALLED
 *              (-2), HOOK_NOT_REMOVED (-3), INTERRUPTED (-100), TIMEOUT (0)
 *   Interrupt  NOT_OPEN (no interrupt event), INVALID_ARGUMENT (a code other
 *              than 0 and 1)
 *   Register   never fails but for INTERNAL / OUT_OF_MEMORY
 *   KBFormatType, KBAttachDevice, ResetCapsLockFlag, EncryptType
 *              NOT_OPEN (no hook library bound), HOOK_ENTRY_MISSING (the
 *              library lacks the call), HOOK_NOT_INSTALLED (KBAttachDevice:
 *              the hook could not be installed around it); NONE when the
 *              call reached the hook library, whatever it returned
 *   any        OUT_OF_MEMORY, INTERNAL (an internal failure, see above)
 */
enum {
  TORVA_ERROR_NONE = 0,                    /* ERROR_SUCCESS */
  TORVA_ERROR_NOT_OPEN = 6,                /* ERROR_INVALID_HANDLE: no session, or none bound */
  TORVA_ERROR_OUT_OF_MEMORY = 8,           /* ERROR_NOT_ENOUGH_MEMORY */
  TORVA_ERROR_BAD_ENTRY = 13,              /* ERROR_INVALID_DATA: a queued entry of impossible length */
  TORVA_ERROR_NO_FEATURE_REPORTS = 50,     /* ERROR_NOT_SUPPORTED: report length below 2 or above 256 */
  TORVA_ERROR_INVALID_ARGUMENT = 87,       /* ERROR_INVALID_PARAMETER */
  TORVA_ERROR_BUFFER_TOO_SMALL = 122,      /* ERROR_INSUFFICIENT_BUFFER */
  TORVA_ERROR_MALFORMED_NAME = 123,        /* ERROR_INVALID_NAME */
  TORVA_ERROR_HOOK_LIBRARY_MISSING = 126,  /* ERROR_MOD_NOT_FOUND */
  TORVA_ERROR_HOOK_ENTRY_MISSING = 127,    /* ERROR_PROC_NOT_FOUND */
  TORVA_ERROR_BUSY = 170,                  /* ERROR_BUSY */
  TORVA_ERROR_INTERRUPTED = 995,           /* ERROR_OPERATION_ABORTED */
  TORVA_ERROR_DEVICE_NOT_CONNECTED = 1167, /* ERROR_DEVICE_NOT_CONNECTED: absent or lost */
  TORVA_ERROR_ZERO_ID = 1200,              /* ERROR_BAD_DEVICE: vendor or product ID 0 */
  TORVA_ERROR_ALREADY_OPEN = 1247,         /* ERROR_ALREADY_INITIALIZED */
  TORVA_ERROR_INTERNAL = 1359,             /* ERROR_INTERNAL_ERROR */
  TORVA_ERROR_HOOK_NOT_REMOVED = 1404,     /* ERROR_INVALID_HOOK_HANDLE */
  TORVA_ERROR_HOOK_NOT_INSTALLED = 1431,   /* ERROR_HOOK_NOT_INSTALLED */
  TORVA_ERROR_TIMEOUT = 1460               /* ERROR_TIMEOUT */
};

/* Codes of Interrupt. */
enum { TORVA_INTERRUPT_NONE = 0, TORVA_INTERRUPT_READ = 1 };

/* States passed to the attach callback. */
enum { TORVA_DEVICE_LOST = 0, TORVA_DEVICE_BACK = 1 };

/* Wait without limit in Read. */
#define TORVA_INFINITE 0xFFFFFFFFu

/* The host's callback: state 0 when the keyboard was lost, 1 when it is back;
 * arg is always 0. Called on the connector's monitor thread. */
typedef int(TORVA_CALL *TorvaAttachCallback)(int state, int arg);

/* Opens the keyboard named by `deviceName`, binds the hook library and
 * prepares the interrupt event. 1 on success, 0 on failure. */
TORVA_EXPORT int TORVA_CALL Open(const char *deviceName);
TORVA_EXPORT int TORVA_CALL kopen(const char *deviceName);

/* Interrupts a waiting Read, drains queued data, closes the keyboard and
 * releases the hook library. Nonzero when an interrupt event was closed
 * (a session was fully open), else 0. Takes at least 100 ms. */
TORVA_EXPORT int TORVA_CALL Close(void);
TORVA_EXPORT int TORVA_CALL kclose(void);

/* Sends `length` bytes to the keyboard as feature reports, then waits the
 * settle delay. Returns `length`, 0 when nothing could be framed, -1 when no
 * keyboard is open. `ignored` is not used. */
TORVA_EXPORT int TORVA_CALL Write(const void *data, int length, int ignored);
TORVA_EXPORT int TORVA_CALL kwrite(const void *data, int length);

/* Waits at most `timeoutMs` (TORVA_INFINITE for no limit) for the keyboard's
 * answer or captured card data and copies it to `buffer`. Returns the number
 * of bytes, 0 when nothing came, or a negative TORVA_* code. 2048 bytes of
 * capacity always suffice. */
TORVA_EXPORT int TORVA_CALL Read(void *buffer, int capacity, unsigned timeoutMs);
TORVA_EXPORT int TORVA_CALL kread(void *buffer, int capacity, unsigned timeoutMs);

/* Code 1 ends a waiting Read with TORVA_INTERRUPTED; code 0 only asks whether
 * an interrupt event exists. Returns 1 or 0. */
TORVA_EXPORT int TORVA_CALL Interrupt(int code);
TORVA_EXPORT int TORVA_CALL kinterrupt(int code);

/* Installs the attach callback (NULL allowed) until the next Close. Returns
 * 1, as a one-byte boolean (0 only for an internal failure, see above). */
TORVA_EXPORT unsigned char TORVA_CALL Register(TorvaAttachCallback callback);

/* Keyboard-mode requests handed to the hook library; 0 when it lacks them or
 * no session is bound. See the hook library for their meanings. */
TORVA_EXPORT int TORVA_CALL KBFormatType(int format);
TORVA_EXPORT int TORVA_CALL KBAttachDevice(int device);
TORVA_EXPORT int TORVA_CALL ResetCapsLockFlag(void);
TORVA_EXPORT int TORVA_CALL EncryptType(int type);

#ifdef __cplusplus
}
#endif

#endif /* TORVA_CONNECTOR_H */
