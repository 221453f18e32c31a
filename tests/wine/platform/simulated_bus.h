// The simulated HID bus of the Windows test platform, as our hid.dll exports
// it to our setupapi.dll and to the control library. The bus lives in
// hid.dll, the one module of the three that every user of it loads, so that
// the devices a test plugs are the devices the connector finds: the connector
// imports hid.dll and setupapi.dll by name, and the process has one module of
// each name.
//
// Plain C, cdecl, undecorated names. The control library resolves these by
// name at run time (so that a test program also starts, and can say what is
// wrong, when Wine's own hid.dll was loaded instead); setupapi.dll imports
// them.
#pragma once

#include <stddef.h>

#ifdef TORVA_BUILDING_SIMULATED_HID
#define SIMULATED_BUS_API __declspec(dllexport)
#else
#define SIMULATED_BUS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The marker exports: present only in our DLLs, never in the system's. Each
 * returns the version of this interface. */
#define SIMULATED_BUS_VERSION 3
SIMULATED_BUS_API int TorvaSimulatedHid(void);
/* (setupapi.dll exports TorvaSimulatedSetupApi, declared here for the tests.) */
int TorvaSimulatedSetupApi(void);

/* Plugs a device interface: `keyboard` nonzero gives it the keyboard's
 * command model. `path` NULL makes one up. On success copies the interface's
 * device path (what SetupDi lists and CreateFileA opens) into `pathOut` and
 * returns the device id (> 0); 0 when the path is taken by a present
 * interface or its file cannot be made. */
SIMULATED_BUS_API int SimulatedBus_Plug(unsigned short vendorId, unsigned short productId,
                                        unsigned short featureReportLength, const char *path, int keyboard,
                                        char *pathOut, unsigned pathCapacity);

/* Unplugs a present device and copies its path into `pathOut`. 1, or 0 for
 * an unknown or unplugged device. */
SIMULATED_BUS_API int SimulatedBus_Unplug(int device, char *pathOut, unsigned pathCapacity);

/* The feature-report script and record, as winsim/control.h describes them. */
SIMULATED_BUS_API int SimulatedBus_FeaturePush(int device, const unsigned char *report, unsigned length);
SIMULATED_BUS_API int SimulatedBus_FeaturePushFailure(int device);
SIMULATED_BUS_API int SimulatedBus_FeatureSent(int device, unsigned char *buffer, unsigned capacity);
SIMULATED_BUS_API int SimulatedBus_FeatureDropped(int device, unsigned char *buffer, unsigned capacity);
SIMULATED_BUS_API int SimulatedBus_KeyboardReply(int device, const unsigned char *command, unsigned commandLength,
                                                 const unsigned char *reply, unsigned replyLength);

/* Failure and delay injection for the simulated HID and SetupAPI calls. 1, or
 * 0 for a function this platform does not simulate. */
SIMULATED_BUS_API int SimulatedBus_Fail(const char *function, int count);
SIMULATED_BUS_API int SimulatedBus_Delay(const char *function, int count, unsigned milliseconds);
/* The calls of a simulated HID or SetupAPI function since the last reset,
 * or -1 for a function this platform does not simulate. */
SIMULATED_BUS_API long SimulatedBus_Calls(const char *function);
/* Waits out an armed delay of the function, then takes one armed failure:
 * nonzero when the call must fail. */
SIMULATED_BUS_API int SimulatedBus_ShouldFail(const char *function);

/* The paths of the present interfaces in enumeration order, each
 * NUL-terminated, the list ended by one more NUL. Returns the size the whole
 * list needs; copies it only when it fits in `capacity`. */
SIMULATED_BUS_API size_t SimulatedBus_PresentPaths(char *buffer, size_t capacity);

/* Counts the device-information lists setupapi.dll holds (delta +1 or -1),
 * and returns the objects given out and not yet released: preparsed data
 * and those lists (they are handles on winsim, memory on Windows). */
SIMULATED_BUS_API void SimulatedBus_CountList(int delta);
SIMULATED_BUS_API int SimulatedBus_LiveObjects(void);

/* A fresh bus: every device unplugged and forgotten without a broadcast,
 * their files removed, every injection cleared. */
SIMULATED_BUS_API void SimulatedBus_Reset(void);

#ifdef __cplusplus
}
#endif
