// How the core defines a simulated system call (HidD, HidP, SetupDi): on
// winsim its declaration in winsim/windows.h makes it visible from
// libwinsim.so; a DLL of the Windows test platform exports it itself, under
// its undecorated name.
#pragma once

#ifdef _WIN32
#define WINSIM_SYSTEM_CALL extern "C" __declspec(dllexport)
#else
#define WINSIM_SYSTEM_CALL extern "C"
#endif
