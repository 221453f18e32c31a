// winsim's device core (winsim/core, the typist and its US keyboard layout
// among it) and text record built into the Windows test platform: there
// their platform header is Windows' own, with the device, SetupAPI and HID
// headers that the product's platform door includes.
#pragma once

#include "platform/win32.h"
