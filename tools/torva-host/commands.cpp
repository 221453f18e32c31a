#include "commands.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include "connector_library.h"
#include "demo.h"
#include "device_list.h"
#include "hex.h"
#include "host_world.h"
#include "numbers.h"
#include "shell.h"
#include "trace/trace_show.h"
#include "usage_error.h"

#ifndef _WIN32
#include "simulator.h"
#include "trace/replay.h"
#include "trace/trace_switch.h"
#endif

namespace torva::host {
namespace {

using Action = std::function<int(HostWorld &)>;

std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// open, write and read: Open, the one call, Close (also after a failed
// Open, which may leave the connector's monitor running until Close).
Action OneShot(const std::string &name, std::function<bool(HostSession &)> call) {
  return [name, call = std::move(call)](HostWorld &world) {
    bool succeeded = world.session.Open(name) && call(world.session);
    succeeded = world.session.Release() && succeeded;
    return succeeded ? kExitSuccess : kExitCallFailed;
  };
}

// The command's arguments checked and bound; a UsageError for bad ones.
Action Prepare(const Invocation &invocation, std::unique_ptr<std::istream> &script) {
  const std::string &command = invocation.command;
  const std::vector<std::string> &arguments = invocation.arguments;
  const std::string &name = invocation.options.deviceName;
  if (command == "demo") {
    LimitArguments(command, arguments, 0);
    return RunDemo;
  }
  if (command == "open") {
    LimitArguments(command, arguments, 1);
    return OneShot(arguments.empty() ? name : arguments[0], [](HostSession &) { return true; });
  }
  if (command == "write") {
    const std::vector<unsigned char> bytes = ParseHexBytes(Joined(arguments), "write");
    return OneShot(name, [bytes](HostSession &session) { return session.Write(bytes); });
  }
  if (command == "read") {
    const ReadArguments read = ParseReadArguments(arguments, invocation.options.timeoutMs);
    return OneShot(name, [read](HostSession &session) { return session.Read(read.timeoutMs, read.capacity); });
  }
  if (command == "shell") {
    LimitArguments(command, arguments, 1);
    const bool fromFile = !arguments.empty();
    if (fromFile) {
      script = std::make_unique<std::ifstream>(arguments[0]);
      if (!*script) throw UsageError("shell: cannot open \"" + arguments[0] + "\"");
    }
    std::istream &input = fromFile ? *script : std::cin;
    const bool interactive = !fromFile && Console::StdinIsTerminal();
    return [&input, interactive](HostWorld &world) { return RunShell(world, input, interactive); };
  }
  if (command == "replay") {
#ifdef _WIN32
    throw UsageError("replay needs the simulator (Linux build)");
#else
    if (arguments.size() != 1) throw UsageError("replay: FILE expected");
    const size_t until = invocation.options.replayUntil;
    const std::string svg = invocation.options.svgPath;
    return [file = arguments[0], until, svg](HostWorld &world) { return RunReplay(world, file, until, svg); };
#endif
  }
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int RunCommand(const Invocation &invocation, Console &console) {
  const GlobalOptions &options = invocation.options;
  // list is the one command without the connector, so that it works also
  // when the connector cannot be loaded.
  const bool listing = invocation.command == "list";
  // trace show reads a file and needs neither the connector nor the simulator.
  if (invocation.command == "trace") {
    if (invocation.arguments.size() != 2 || invocation.arguments[0] != "show") {
      console.Error("trace: \"trace show FILE\" expected");
      return kExitUsage;
    }
    return RunTraceShow(console, invocation.arguments[1], options.svgPath);
  }
  std::unique_ptr<std::istream> script;
  Action action;
  try {
    if (listing) {
      LimitArguments(invocation.command, invocation.arguments, 0);
    } else {
      action = Prepare(invocation, script);
    }
  } catch (const UsageError &error) {
    console.Error(error.what());
    return kExitUsage;
  }

  Simulator *simulator = nullptr;
#ifndef _WIN32
  Simulator machine(console);
  simulator = &machine;
  machine.Reset();
  if (!options.traceDirectory.empty()) {
    std::string traceError;
    if (!SwitchConnectorTraceOn(options.traceDirectory, traceError)) {
      console.Error(traceError);
      return kExitUsage;
    }
  }
  if (options.keyboardAtStart && invocation.command != "demo" && invocation.command != "replay") {
    machine.PlugKeyboard(Simulator::kDefaultVendor, Simulator::kDefaultProduct, Simulator::kDefaultReportLength);
  }
#endif
  if (listing) {
    return ListHidInterfaces(console, options.deviceName) ? kExitSuccess : kExitCallFailed;
  }

  std::string error;
  const std::unique_ptr<ConnectorLibrary> connector = ConnectorLibrary::Load(error);
  if (!connector) {
    console.Error(error);
    return kExitCallFailed;
  }
  AttachEvents events(console);
  HostSession session(connector->exports(), console);
  HostWorld world{options, console, session, events, simulator};
  return action(world);
}

}  // namespace torva::host
