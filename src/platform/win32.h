// The one door to the platform. Everything above src/platform/ includes this
// header and nothing else of the operating system: on Windows it is the SDK
// of the toolchain, on Linux the simulated platform winsim, which declares the
// same calls with the same names and values.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The headers below rely on the types windows.h declares.
#include <dbt.h>
#include <setupapi.h>
// The HID headers of mingw-w64 declare their functions without extern "C".
extern "C" {
#include <hidsdi.h>
// hidpi.h takes USAGE and NTSTATUS from what hidsdi.h includes.
#include <hidpi.h>
}
#else
#include "winsim/windows.h"
#endif
