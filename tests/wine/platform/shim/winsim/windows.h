// winsim's own models (the keyboard's command model, the US keyboard layout)
// built into the Windows test platform: there their platform header is
// Windows' own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
