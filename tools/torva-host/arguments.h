// The command line: global options anywhere (--name NAME and the like),
// then a command and its arguments. Bad input raises a UsageError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torva::host {

struct GlobalOptions {
  std::string deviceName = "TORVA\\05F9\\2030";
  // What the demo writes: STX "STATUS" ETX. The simulated keyboard of the
  // demo is taught an answer to this command only.
  std::vector<unsigned char> demoCommand = {0x02, 'S', 'T', 'A', 'T', 'U', 'S', 0x03};
  uint32_t timeoutMs = 2000;
  uint32_t swipeTimeoutMs = 10000;
  // Linux: the simulated machine starts with the default keyboard plugged.
  bool keyboardAtStart = true;
  bool help = false;
  // replay: the record before which it stops (0: none); replay and trace
  // show: where the picture goes (empty: none).
  size_t replayUntil = 0;
  std::string svgPath;
  // Linux: the connector's trace switched on, into this directory (empty:
  // off), in the simulated machine's registry.
  std::string traceDirectory;
};

struct Invocation {
  GlobalOptions options;
  std::string command = "demo";
  std::vector<std::string> arguments;
};

Invocation ParseCommandLine(int argc, const char *const *argv);

// A Read's capacity unless told otherwise (an entry never holds more), and
// the largest the host accepts.
constexpr int kDefaultCapacity = 2048;
constexpr int kLargestCapacity = 65536;

struct ReadArguments {
  uint32_t timeoutMs;
  int capacity;
};

// "read [TIMEOUT] [CAPACITY]", TIMEOUT in ms or "infinite".
ReadArguments ParseReadArguments(const std::vector<std::string> &arguments, uint32_t defaultTimeoutMs);

// Throws a UsageError when `command` was given more than `maximum` arguments.
void LimitArguments(const std::string &command, const std::vector<std::string> &arguments, size_t maximum);

}  // namespace torva::host
