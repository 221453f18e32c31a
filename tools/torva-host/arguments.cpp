#include "arguments.h"

#include "hex.h"
#include "numbers.h"
#include "usage_error.h"

namespace torva::host {
namespace {

bool IsOption(const std::string &argument) { return argument.size() > 2 && argument.compare(0, 2, "--") == 0; }

}  // namespace

Invocation ParseCommandLine(int argc, const char *const *argv) {
  Invocation invocation;
  GlobalOptions &options = invocation.options;
  bool commandGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(argument + ": missing value");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--name") {
      options.deviceName = value();
    } else if (argument == "--command") {
      options.demoCommand = ParseHexBytes(value(), argument);
    } else if (argument == "--timeout") {
      options.timeoutMs = ParseMilliseconds(value(), argument, true);
    } else if (argument == "--swipe-timeout") {
      options.swipeTimeoutMs = ParseMilliseconds(value(), argument, true);
    } else if (argument == "--until") {
      options.replayUntil = static_cast<size_t>(ParseInteger(value(), argument, 1, 1000000000));
    } else if (argument == "--svg") {
      options.svgPath = value();
    } else if (argument == "--trace") {
#ifdef _WIN32
      throw UsageError(argument + " needs the simulator (Linux build); on Windows set TRACE in the registry");
#else
      options.traceDirectory = value();
#endif
    } else if (argument == "--no-keyboard") {
#ifdef _WIN32
      throw UsageError(argument + " needs the simulator (Linux build)");
#else
      options.keyboardAtStart = false;
#endif
    } else if (IsOption(argument)) {
      throw UsageError("unknown option \"" + argument + "\"");
    } else if (!commandGiven) {
      invocation.command = argument;
      commandGiven = true;
    } else {
      invocation.arguments.push_back(argument);
    }
  }
  return invocation;
}

ReadArguments ParseReadArguments(const std::vector<std::string> &arguments, uint32_t defaultTimeoutMs) {
  LimitArguments("read", arguments, 2);
  ReadArguments read{defaultTimeoutMs, kDefaultCapacity};
  if (!arguments.empty()) read.timeoutMs = ParseMilliseconds(arguments[0], "read: TIMEOUT", true);
  if (arguments.size() > 1) {
    read.capacity = static_cast<int>(ParseInteger(arguments[1], "read: CAPACITY", 0, kLargestCapacity));
  }
  return read;
}

void LimitArguments(const std::string &command, const std::vector<std::string> &arguments, size_t maximum) {
  if (arguments.size() > maximum) throw UsageError(command + ": too many arguments");
}

}  // namespace torva::host
