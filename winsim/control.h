/*
 * winsim/control.h - the control API of the simulated Windows platform.
 *
 * winsim plays the operating system under the connector on Linux. This C API
 * drives its simulated world the way a technician drives a real machine:
 * plugging and unplugging HID devices, scripting their feature-report answers,
 * typing on the card reader, suspending and resuming, editing the registry,
 * reading what went to the debugger, and injecting failures into platform
 * calls. Hosts under development link libwinsim.so and call it directly.
 *
 * Every function is safe to call from any thread. Results are 1 for success
 * and 0 for failure unless stated otherwise.
 */
#ifndef WINSIM_CONTROL_H
#define WINSIM_CONTROL_H

#if defined(WINSIM_BUILDING)
#define WINSIM_CONTROL_API __attribute__((visibility("default")))
#else
#define WINSIM_CONTROL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- machine ---------------------------------------------------------------- */

/* Back to a fresh machine: no devices, an empty registry, an empty debugger
 * capture and no injected failures. Kernel objects, threads and modules of the
 * process are left alone (they belong to the process, not to the machine).
 * Returns 1. */
WINSIM_CONTROL_API int winsim_reset(void);

/* ---- registry (HKEY_LOCAL_MACHINE) ---------------------------------------- */

/* Stores value `name` under `subkey` (a path such as "SOFTWARE\\vendor\\app";
 * backslashes separate levels, names compare case-insensitively), creating the
 * key and its parents. Any type code and any size, size 0 included; `data`
 * may be NULL when size is 0. Returns 1, or 0 for a NULL subkey or name. */
WINSIM_CONTROL_API int winsim_registry_set(const char *subkey, const char *name, unsigned type, const void *data,
                                           unsigned size);

/* Removes value `name` from `subkey`. Returns 1 when it existed, else 0. */
WINSIM_CONTROL_API int winsim_registry_delete(const char *subkey, const char *name);

/* ---- debugger output ---------------------------------------------------------- */

/* Copies everything OutputDebugStringA received since the last reset into
 * `buffer` (at most capacity - 1 bytes, then a NUL) and returns the length of
 * the whole capture without its NUL, which may exceed what was copied.
 * With the environment variable WINSIM_DEBUG_ECHO set to a non-empty value
 * every line is also written to stderr as it arrives. */
WINSIM_CONTROL_API int winsim_debug_output(char *buffer, unsigned capacity);

/* ---- message boxes --------------------------------------------------------------- */

/* MessageBoxA shows nothing and returns IDOK at once, as if a user had
 * clicked OK straight away. Each box is recorded as the line
 * "caption: text\n" (a NULL caption is "Error", as Windows titles it; a NULL
 * text is empty). This copies the lines of every box since the last reset
 * into `buffer` (at most capacity - 1 bytes, then a NUL) and returns the
 * length of them all without the NUL, which may exceed what was copied.
 * With the environment variable WINSIM_MESSAGE_BOX_ECHO set to a non-empty
 * value each line is also written to stderr as the box appears. */
WINSIM_CONTROL_API int winsim_message_boxes(char *buffer, unsigned capacity);

/* ---- leak checks ------------------------------------------------------------ */

/* Handles given out and not yet closed: kernel objects (events, semaphores,
 * mutexes, threads, device files), device-information lists, open registry
 * keys, private heaps, preparsed HID data, device notifications and hooks. */
WINSIM_CONTROL_API int winsim_live_handles(void);

/* Threads started with CreateThread that have not yet ended. */
WINSIM_CONTROL_API int winsim_live_threads(void);

/* Module references taken with LoadLibraryA/LoadLibraryExA or with
 * GetModuleHandleExA (without UNCHANGED_REFCOUNT) and not yet released with
 * FreeLibrary or FreeLibraryAndExitThread. */
WINSIM_CONTROL_API int winsim_loaded_modules(void);

/* Registrations RegisterDeviceNotificationA has made since the process
 * started; the count never goes down (UnregisterDeviceNotification and
 * winsim_reset leave it). A test that has started a device monitor knows the
 * monitor hears arrivals and removals once the count has grown past its value
 * from before the start. */
WINSIM_CONTROL_API int winsim_device_notifications_made(void);

/* ---- system directory ---------------------------------------------------------- */

/* Makes `path` (a directory of this machine) the system directory: what
 * GetSystemDirectoryA names and where LoadLibraryExA with
 * LOAD_LIBRARY_SEARCH_SYSTEM32 looks. NULL or "" gives back the machine's own
 * (the first of /usr/local/lib, /usr/lib/x86_64-linux-gnu, /lib/x86_64-linux-gnu,
 * /usr/lib and /lib that exists); so does winsim_reset. Returns 1. */
WINSIM_CONTROL_API int winsim_set_system_directory(const char *path);

/* ---- HID devices ------------------------------------------------------------- */

/* Plugs in a new HID device interface at the end of the enumeration order.
 * `vendorId` and `productId` are the 16-bit attribute values;
 * `featureReportLength` counts the report-ID byte, as HIDP_CAPS gives it.
 * Registered windows receive DBT_DEVICEARRIVAL (see winsim_plug_with_path
 * for everything that plugging sends). Returns the device id (> 0),
 * or 0 for IDs above 0xFFFF or a length above 65535. */
WINSIM_CONTROL_API int winsim_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength);

/* As winsim_plug, with the device path given instead of made up (for
 * instance one of 256 characters or more). Paths compare without regard to
 * case; returns 0 for a NULL or empty path and for a path that a present
 * interface already has. Made-up paths look like the system's:
 * "\\?\hid#vid_05f9&pid_2030&col01#7&9e3779b1&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}".
 * Interfaces with the same IDs are numbered col01, col02, ... in plugging order.
 *
 * What plugging sends, and unplugging, and when the calls return: every
 * top-level window, registered or not, receives WM_DEVICECHANGE with
 * DBT_DEVNODES_CHANGED (0x0007) and lParam 0; the windows registered for the
 * HID interface class (or for all classes) receive DBT_DEVICEARRIVAL or
 * DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_DEVICEINTERFACE_A naming the
 * interface. Windows leaves their order open; winsim sends the tree change
 * first on an arrival and last on a removal (a device's node enters the tree
 * before its interfaces are announced and leaves it after). All are sent
 * messages, like SendMessageA's: each runs on its window's thread inside
 * that thread's message retrieval, and winsim_plug, winsim_plug_with_path
 * and winsim_unplug return only once every window has handled every one
 * (waiting as long as a window takes). */
WINSIM_CONTROL_API int winsim_plug_with_path(unsigned vendorId, unsigned productId, unsigned featureReportLength,
                                             const char *path);

/* Removes a device. Its open handles go stale: feature calls on them fail with
 * ERROR_DEVICE_NOT_CONNECTED. Registered windows receive
 * DBT_DEVICEREMOVECOMPLETE, then every top-level window DBT_DEVNODES_CHANGED
 * (see winsim_plug_with_path). Returns 1, or 0 for an unknown id. */
WINSIM_CONTROL_API int winsim_unplug(int device);

/* Appends one feature report (report-ID byte first, `length` bytes; shorter
 * reports are padded with 0x00 to the device's length, longer ones refused) to
 * the device's answer script. Each successful HidD_GetFeature returns the next
 * scripted report; with the script empty it returns an all-zero report. */
WINSIM_CONTROL_API int winsim_feature_push(int device, const unsigned char *report, unsigned length);

/* Appends a failure to the device's answer script: the HidD_GetFeature call
 * that reaches it fails (ERROR_GEN_FAILURE) and leaves the caller's buffer
 * alone, and the calls after it go on with the script. Returns 1, or 0 for
 * an unknown or unplugged device. */
WINSIM_CONTROL_API int winsim_feature_push_failure(int device);

/* Copies every report HidD_SetFeature delivered to the device since it was
 * plugged, back to back with their report-ID bytes, and returns the total byte
 * count (which may exceed capacity; only capacity bytes are copied). */
WINSIM_CONTROL_API int winsim_feature_sent(int device, unsigned char *buffer, unsigned capacity);

/* Copies every report the device dropped before a HidD_GetFeature returned it
 * (a keyboard's answer replaced by the answer to a newer command, and what it
 * still held when it was unplugged), back to back with their report-ID bytes,
 * and returns the total byte count (which may exceed capacity; only capacity
 * bytes are copied). So a test knows which answers nobody could fetch. */
WINSIM_CONTROL_API int winsim_feature_dropped(int device, unsigned char *buffer, unsigned capacity);

/* ---- simulated keyboard ------------------------------------------------------- */

/* Plugs in a keyboard that answers the commands it is sent, the way the
 * magnetic-stripe keyboards do. It is a HID device interface like those of
 * winsim_plug (featureReportLength from 2 to 65535, report-ID byte included),
 * with a command model on top:
 *
 * Commands. The keyboard gathers the payloads of the feature reports it
 * receives (each report without its report-ID byte). A command is complete
 * at a report whose last payload byte is 0x00 (a writer fills the rest of a
 * command's last report with zeros), or at a full report when the bytes
 * gathered so far are a command the keyboard was taught. The command is the
 * gathered bytes without their trailing 0x00 bytes. So a command that fills
 * its last report and is not taught waits for the next report; a taught
 * command that is the beginning of a longer taught command is taken as
 * complete when it fills its report.
 *
 * Answers. A complete command is answered with the reply taught for it, or,
 * for any other command, with the keyboard's acknowledge byte alone. The
 * reply is cut into payloads of featureReportLength - 1 bytes (report ID 0,
 * the last one filled with 0x00), followed by the terminator: an all-zero
 * report for product 0x2030 (zero-terminated), an end report (the end byte
 * followed by zeros) for every other product (end-marked). The acknowledge
 * and end bytes are 0x60 and 0xE0 for product 0x640 and 0x06 and 0x15 for
 * every other product; a data reply begins with the acknowledge byte, a
 * status reply is one byte (acknowledge, end or 0x17). The keyboard holds one
 * answer: a new complete command replaces an answer not yet fetched. Once the
 * answer is fetched, HidD_GetFeature returns all-zero reports.
 * winsim_feature_push and winsim_feature_sent work on a keyboard as on any
 * device (pushed reports queue behind the current answer).
 * Returns the device id (> 0), or 0 for IDs above 0xFFFF or a bad length. */
WINSIM_CONTROL_API int winsim_keyboard_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength);

/* Teaches keyboard `device` to answer `command` (trailing 0x00 bytes do not
 * count) with the `replyLength` bytes of `reply`, in place of what it was
 * taught before for that command. A reply of length 0 is answered with the
 * terminator alone. Returns 1, or 0 when `device` is no keyboard of
 * winsim_keyboard_plug. */
WINSIM_CONTROL_API int winsim_keyboard_reply(int device, const unsigned char *command, unsigned commandLength,
                                             const unsigned char *reply, unsigned replyLength);

/* The next `count` calls of the named platform function fail as the real
 * call fails (for instance "CreateFileA", "HidD_GetAttributes",
 * "HidD_GetPreparsedData", "HidP_GetCaps", "SetupDiGetClassDevsA",
 * "SetupDiGetDeviceInterfaceDetailA", "HidD_GetFeature", "HidD_SetFeature",
 * "CreateEventA", "CreateThread"). A count of 0 clears the injection.
 * The window calls of a device monitor fail as on Windows: "CreateWindowExA"
 * returns NULL (ERROR_NOT_ENOUGH_MEMORY) and makes no window;
 * "SetWindowLongA" returns 0 (ERROR_ACCESS_DENIED) and leaves the window as
 * it was, and it covers SetWindowLongPtrA too, which on 32-bit Windows is the
 * same function; "RegisterDeviceNotificationA" returns NULL
 * (ERROR_NOT_ENOUGH_MEMORY) and registers nothing.
 *
 * Every call the connector and a hook library make that can fail on a valid
 * argument can be failed. Each fails with the result the real call gives and
 * leaves nothing behind:
 *   CreateEventA, CreateSemaphoreA, CreateMutexA   NULL, ERROR_NOT_ENOUGH_MEMORY
 *   OpenEventA, OpenSemaphoreA, OpenMutexA         NULL, ERROR_FILE_NOT_FOUND
 *   SetEvent, ResetEvent                           FALSE, ERROR_INVALID_HANDLE
 *   ReleaseSemaphore                               FALSE, ERROR_TOO_MANY_POSTS (count unchanged)
 *   ReleaseMutex                                   FALSE, ERROR_NOT_OWNER (still owned)
 *   CreateThread                                   NULL, ERROR_NOT_ENOUGH_MEMORY (no thread)
 *   WaitForSingleObject, WaitForMultipleObjects    WAIT_FAILED, ERROR_INVALID_HANDLE (nothing acquired)
 *   HeapCreate                                     NULL, ERROR_NOT_ENOUGH_MEMORY
 *   HeapAlloc                                      NULL, last error untouched
 *   LoadLibraryA, LoadLibraryExA                   NULL, ERROR_MOD_NOT_FOUND (nothing loaded)
 *   GetProcAddress                                 NULL, ERROR_PROC_NOT_FOUND
 *   GetModuleHandleExA                             FALSE, ERROR_MOD_NOT_FOUND, *module NULL (no reference)
 *   GetModuleFileNameA, GetSystemDirectoryA        0, ERROR_NOT_ENOUGH_MEMORY (buffer untouched)
 *   RegOpenKeyExA, RegQueryValueExA                ERROR_ACCESS_DENIED (returned)
 *   CreateFileA                                    INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED
 *   SetupDiGetClassDevsA                           INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY
 *   SetupDiEnumDeviceInterfaces,
 *   SetupDiGetDeviceInterfaceDetailA               FALSE, ERROR_NOT_ENOUGH_MEMORY
 *   HidD_GetAttributes, HidD_GetPreparsedData,
 *   HidD_GetFeature, HidD_SetFeature               FALSE, ERROR_GEN_FAILURE
 *   HidP_GetCaps                                   HIDP_STATUS_INVALID_PREPARSED_DATA
 *   UpdateWindow                                   FALSE, ERROR_INVALID_WINDOW_HANDLE
 *   GetMessageA                                    -1, ERROR_INVALID_WINDOW_HANDLE (no message taken)
 *   PostThreadMessageA, PostMessageA               FALSE, ERROR_NOT_ENOUGH_QUOTA (1816; nothing posted)
 *   SetTimer                                       0, ERROR_NO_SYSTEM_RESOURCES (1450; no timer)
 *   SetWindowsHookExA                              NULL, ERROR_NOT_ENOUGH_MEMORY (no hook)
 *   UnhookWindowsHookEx                            FALSE, ERROR_INVALID_HOOK_HANDLE (the hook stays)
 *   SendInput                                      0, ERROR_ACCESS_DENIED (blocked; nothing inserted)
 *   MessageBoxA                                    0, ERROR_NOT_ENOUGH_MEMORY (no box shown or recorded)
 * Calls that only give back what was given out (CloseHandle, FreeLibrary,
 * DestroyWindow, KillTimer, UnregisterDeviceNotification, HeapFree, ...)
 * cannot be failed: on a valid handle they do not fail.
 * Returns 1, or 0 for a name it does not know. */
WINSIM_CONTROL_API int winsim_fail(const char *function, int count);

/* One failure of the named platform function (any name that winsim_fail
 * knows), at its `nth` call from now: 1 is the next call, 2 lets one call
 * succeed and fails the one after it (the second CreateThread of a session,
 * the third HidD_GetFeature of a read). It fails as with winsim_fail, and
 * the calls after it succeed. It replaces what winsim_fail or
 * winsim_fail_nth armed for that function before; 0 or less clears it.
 * Returns 1, or 0 for a name it does not know. */
WINSIM_CONTROL_API int winsim_fail_nth(const char *function, int nth);

/* How many times the named platform function (any name that winsim_fail
 * knows) was called since the last winsim_reset, by every thread, the calls
 * that failed included. Tests count a scenario's calls with it to know
 * which calls winsim_fail_nth can reach. Returns -1 for a name it does not
 * know. */
WINSIM_CONTROL_API long winsim_calls(const char *function);

/* The name of the index-th function (from 0) that winsim_fail, winsim_fail_nth,
 * winsim_delay and winsim_calls know, or NULL past the last: a test walks
 * them to see which a scenario calls. */
WINSIM_CONTROL_API const char *winsim_injectable_function(int index);

/* The next `count` calls of the named platform function (any name that
 * winsim_fail knows) wait `milliseconds` before they run, as a slow device or
 * a thread preempted at that call would; other threads' calls go on
 * meanwhile. A failure armed with winsim_fail is taken by the first call that
 * looks for it, a delayed call once its delay is over. Tests use it to
 * land one thread's action at a chosen point of another's. A count of 0
 * clears the delay. Returns 1, or 0 for a name it does not know. */
WINSIM_CONTROL_API int winsim_delay(const char *function, int count, unsigned milliseconds);

/* ---- card reader ---------------------------------------------------------------- */

/* Types `text` as a keyboard-wedge card reader does, key by key (key-down and
 * key-up, shift around capitals and symbols, US layout; '\n' or '\r' is the
 * Enter key, '\t' the Tab key), through the installed low-level keyboard
 * hooks, at a reader's pace: a pause of 2 ms after each character. Returns
 * when every keystroke was delivered: 1, or 0 for characters it cannot type
 * (then nothing is typed). */
WINSIM_CONTROL_API int winsim_type_keys(const char *text);

/* How winsim_type_keys_with types. All zero: as fast as possible, left
 * Shift, digits from the main row, no regard for Caps Lock.
 *
 * A reader clocks its keystrokes out itself: the character at place i
 * (from 0) is typed once the clock reaches start + i * keyIntervalMs, where
 * start is the tick count when the typing began, so that a pause that
 * overshoots does not delay the characters after it. Each character's events
 * carry the tick count when it is typed, but never more than the pace (or
 * 30 ms, for a pace quicker than that) after the previous character's: a
 * machine that lets a reader's keys through late (a pause that overshoots, a
 * hook that answers slowly) leaves no longer a gap in their stamps than the
 * reader's own, and the stamps catch up on the clock from there. A reader
 * of 30 ms a key or slower is thus stamped on its schedule; no stamp is
 * ahead of the clock. The
 * call returns once the clock is one interval past the last character's
 * moment. */
typedef struct WinsimTyping {
  unsigned keyIntervalMs; /* pause after each character's keystrokes */
  int rightShift;         /* shift with the right Shift key instead of the left */
  int keypadDigits;       /* digits from the numeric keypad (VK_NUMPAD0 to VK_NUMPAD9) */
  int capsLockCorrection; /* while Caps Lock is on, letters are typed with their
                             shift inverted, as readers that correct for it do,
                             so that they still come out in the intended case */
} WinsimTyping;

/* As winsim_type_keys, typed the way `typing` says (NULL: all zero). */
WINSIM_CONTROL_API int winsim_type_keys_with(const char *text, const WinsimTyping *typing);

/* One key event through the installed low-level keyboard hooks, as a
 * cashier presses (keyUp 0) or releases (keyUp 1) a key, for instance the
 * right Shift key held across a swipe. What no hook swallows reaches the
 * focused application. Returns 1, or 0 for a virtual-key code above 0xFE or 0. */
WINSIM_CONTROL_API int winsim_key_event(unsigned virtualKey, int keyUp);

/* The granularity, in microseconds, of the time stamps that winsim_type_keys,
 * winsim_type_keys_with and winsim_key_event give their key events: each
 * carries the tick count as a system tick of that step would have counted it
 * (the last step at or before the moment it is typed, or the stamp that
 * winsim_type_keys_with gives a reader's character). 15625 is the tick of a
 * default Windows machine; the default, 1000, is the 1 ms tick of a machine
 * on which a program asked for a fine timer, and keeps the stamps as exact as
 * the millisecond clock. winsim_reset sets 1000 again. The events of
 * SendInput carry the time stamps given to it. Returns 1, or 0 (nothing
 * changed) for 0 or a step above one second. */
WINSIM_CONTROL_API int winsim_set_tick_granularity(unsigned microseconds);

/* Sets the Caps Lock state (on nonzero), as GetKeyState(VK_CAPITAL) reports
 * it in its low bit. A Caps Lock key-down that no hook swallows toggles it;
 * winsim_reset turns it off. While it is on, letters reach the focused
 * application with their case inverted. Returns 1. */
WINSIM_CONTROL_API int winsim_set_caps_lock(int on);

/* Copies the text that reached the focused application since the last reset
 * (the characters of every key event that no low-level hook swallowed, US
 * layout, Enter as '\n') into `buffer` (at most capacity - 1 bytes, then a
 * NUL) and returns the length of the whole text without its NUL, which may
 * exceed what was copied. */
WINSIM_CONTROL_API int winsim_focused_text(char *buffer, unsigned capacity);

/* ---- power --------------------------------------------------------------------- */

/* Broadcasts WM_POWERBROADCAST (lParam 0) to every top-level window and
 * returns when all have handled it: winsim_suspend sends PBT_APMSUSPEND;
 * winsim_resume sends PBT_APMRESUMEAUTOMATIC and then PBT_APMRESUMESUSPEND,
 * in the order Windows sends them when it resumes for a user. Sent messages,
 * as for winsim_plug_with_path. Returns 1. */
WINSIM_CONTROL_API int winsim_suspend(void);
WINSIM_CONTROL_API int winsim_resume(void);

/* Broadcasts WM_POWERBROADCAST with `powerEvent` and lParam 0 to every
 * top-level window, alone (for instance PBT_APMRESUMESUSPEND without the
 * PBT_APMRESUMEAUTOMATIC before it, or PBT_APMPOWERSTATUSCHANGE 0x000A), and
 * returns when all have handled it. Returns 1, or 0 for
 * PBT_POWERSETTINGCHANGE (0x8013), which needs a setting record and goes only
 * to windows registered for that setting (not modelled). */
WINSIM_CONTROL_API int winsim_power_event(unsigned powerEvent);

/* ---- other device events ------------------------------------------------------- */

/* Sends WM_DEVICECHANGE with `eventCode` to the windows Windows sends that
 * event to, and returns when all have handled it (sent messages, as for
 * winsim_plug_with_path). Nothing on the simulated bus changes. By event
 * code and device type:
 *  - An event code below DBT_DEVICEARRIVAL (0x8000), such as
 *    DBT_DEVNODES_CHANGED 0x0007 or DBT_CONFIGCHANGED 0x0018, carries no
 *    record: lParam 0, to every top-level window; `deviceType` is ignored.
 *  - Device type DBT_DEVTYP_DEVICEINTERFACE (5): a
 *    DEV_BROADCAST_DEVICEINTERFACE_A of the HID interface class naming an
 *    interface that is not on the bus, to the windows registered for that
 *    class, as for a plug (e.g. DBT_DEVICEQUERYREMOVE 0x8001 with type 5).
 *  - Device types DBT_DEVTYP_OEM (0), DBT_DEVTYP_VOLUME (2), DBT_DEVTYP_PORT
 *    (3) and DBT_DEVTYP_NET (4), which the system broadcasts: a record of that
 *    type (with its size; a volume's unit mask names drive E:, a port is
 *    "COM3"), to every top-level window (e.g. a volume arrival:
 *    DBT_DEVICEARRIVAL with type 2).
 * A window's result (BROADCAST_QUERY_DENY to a query) is not reported.
 * Returns 1, or 0 for another device type (DBT_DEVTYP_HANDLE 6, which goes
 * to windows registered for a file handle, is not modelled). */
WINSIM_CONTROL_API int winsim_device_event(unsigned eventCode, unsigned deviceType);

#ifdef __cplusplus
}
#endif

#endif /* WINSIM_CONTROL_H */
