// The control library's way to the simulated bus in our hid.dll: the
// module is loaded by name, as the connector's import of it is, and its bus
// entries resolved by name. When the process's hid.dll is Wine's own (the
// DLL overrides are not in effect), there is no bus: the control functions
// that need one fail, and SimulatedPlatformInEffect says why.
#pragma once

#include <cstddef>

namespace torva::wine {

struct BusEntries {
  int (*plug)(unsigned short, unsigned short, unsigned short, const char *, int, char *, unsigned);
  int (*unplug)(int, char *, unsigned);
  int (*featurePush)(int, const unsigned char *, unsigned);
  int (*featurePushFailure)(int);
  int (*featureSent)(int, unsigned char *, unsigned);
  int (*featureDropped)(int, unsigned char *, unsigned);
  int (*keyboardReply)(int, const unsigned char *, unsigned, const unsigned char *, unsigned);
  int (*fail)(const char *, int);
  int (*delay)(const char *, int, unsigned);
  long (*calls)(const char *);
  int (*liveObjects)();
  void (*reset)();
};

// The bus, or null when our hid.dll is not the one this process loads.
const BusEntries *Bus();

}  // namespace torva::wine
