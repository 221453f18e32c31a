// Where the platform's own code lies: winsim and the system libraries it
// and the program run on (the C and C++ runtimes, the loader, the
// sanitizers' runtimes). A thread whose instruction pointer is there is
// inside a platform call, where TerminateThread takes effect only at the
// call's next wait, as a Windows thread in a system call ends only on its
// way back; anywhere else the thread runs its own code and stops at once.
#pragma once

#include <cstdint>

namespace winsim {

// Records the executable segments of the platform's libraries loaded now.
// Not for signal handlers; later calls learn libraries loaded since.
void LearnPlatformCode();

// True when `address` lies in one of them. Safe in a signal handler.
bool InPlatformCode(uintptr_t address);

}  // namespace winsim
