// Runs the built torva-host as a child process: given arguments and text on
// its standard input, it gives back the exit code and everything written to
// standard output and standard error.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace torva::test {

// The host program of this build, beside the test program.
inline std::string HostProgram() {
#ifdef _WIN32
  return BuildDirectory() + "torva-host.exe";
#else
  return BuildDirectory() + "torva-host";
#endif
}

struct HostRun {
  int exitCode = -1;  // -1 when the host did not exit normally (a signal)
  std::string out;
  std::string err;
};

// Line ends come back as "\n" on both platforms.
HostRun RunHost(const std::vector<std::string> &arguments, const std::string &input = "");

#ifndef _WIN32
// The same with standard input and output on a terminal (a pseudo-terminal):
// `input` is typed, then Ctrl-D; `out` holds what the terminal showed, the
// typed lines' echo included, with "\r\n" line ends.
HostRun RunHostAtTerminal(const std::vector<std::string> &arguments, const std::string &input);
#endif

}  // namespace torva::test
