#include "shell_commands.h"

#include <climits>
#include <sstream>
#include <vector>

#include "card_mask.h"
#include "device_list.h"
#include "hex.h"
#include "monitor_window.h"
#include "numbers.h"
#include "platform/win32.h"
#include "simulator.h"
#include "simulator_commands.h"
#include "usage.h"
#include "usage_error.h"

namespace torva::host {
namespace {

struct ParsedLine {
  std::string word;
  std::vector<std::string> arguments;
  std::string rest;  // the line after the word, trimmed
};

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// `line` is trimmed: the word starts it.
ParsedLine Parse(const std::string &line) {
  ParsedLine parsed;
  std::istringstream words(line);
  words >> parsed.word;
  for (std::string argument; words >> argument;) parsed.arguments.push_back(argument);
  parsed.rest = Trimmed(line.substr(parsed.word.size()));
  return parsed;
}

void RequireArguments(const ParsedLine &line, size_t minimum, size_t maximum, const char *expected) {
  if (line.arguments.size() < minimum) throw UsageError(line.word + ": missing " + expected);
  if (line.arguments.size() > maximum) throw UsageError(line.word + ": too many arguments");
}

int IntegerArgument(const ParsedLine &line, const char *name) {
  RequireArguments(line, 1, 1, name);
  return static_cast<int>(ParseInteger(line.arguments[0], line.word + ": " + name, INT_MIN, INT_MAX));
}

// A name in double quotes loses them; the connector's own grammar ignores
// blanks, so the rest of the line is passed as it is.
std::string Unquoted(const std::string &text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// A session whose interrupt event is gone (a failed Open, a lost keyboard)
// is not a whole one, yet its Close is still owed: it stops the monitor.
std::string SessionText(bool closeOwed, bool interruptEvent) {
  if (!closeOwed) return "closed";
  if (interruptEvent) return "open";
  return "not fully open (Open failed, or the keyboard was lost); Close is still owed, to stop the monitor";
}

}  // namespace

std::string ShellCommands::Echo(const std::string &line) {
  const ParsedLine parsed = Parse(Trimmed(line));
  if (parsed.word == "swipe") return "swipe " + MaskedCardData(parsed.rest);
  return Trimmed(line);
}

LineResult ShellCommands::Run(const std::string &text) {
  LeavePrompt();
  std::string line = Trimmed(text);
  const bool background = !line.empty() && line.back() == '&';
  if (background) line = Trimmed(line.substr(0, line.size() - 1));
  const ParsedLine parsed = Parse(line);
  const std::string &word = parsed.word;
  if (background && word != "read") throw UsageError("only a read can run in the background (\"&\")");
  HostSession &session = world_.session;
  bool succeeded = true;
  if (word == "open") {
    succeeded = session.Open(parsed.rest.empty() ? world_.options.deviceName : Unquoted(parsed.rest));
  } else if (word == "close") {
    RequireArguments(parsed, 0, 0, "");
    succeeded = session.Close();
  } else if (word == "write") {
    succeeded = session.Write(ParseHexBytes(parsed.rest, "write"));
  } else if (word == "read") {
    succeeded = Read(parsed.arguments, background || interactive_);
  } else if (word == "interrupt") {
    succeeded = session.Interrupt(parsed.arguments.empty() ? TORVA_INTERRUPT_READ : IntegerArgument(parsed, "CODE"));
  } else if (word == "register" || word == "unregister") {
    RequireArguments(parsed, 0, 0, "");
    succeeded = session.Register(word == "register");
  } else if (word == "kb-format") {
    succeeded = session.FormatType(IntegerArgument(parsed, "N"));
  } else if (word == "kb-attach") {
    succeeded = session.AttachDevice(IntegerArgument(parsed, "N"));
  } else if (word == "reset-capslock") {
    RequireArguments(parsed, 0, 0, "");
    succeeded = session.ResetCapsLock();
  } else if (word == "encrypt") {
    succeeded = session.SetEncryptType(IntegerArgument(parsed, "N"));
  } else if (word == "wait") {
    RequireArguments(parsed, 0, 0, "");
    if (!background_.Wait()) world_.console.Out("no read in progress");
  } else if (word == "sleep") {
    RequireArguments(parsed, 1, 1, "MS");
    Sleep(ParseMilliseconds(parsed.arguments[0], "sleep: MS", false));
  } else if (word == "status") {
    RequireArguments(parsed, 0, 0, "");
    Status();
  } else if (word == "list") {
    RequireArguments(parsed, 0, 0, "");
    succeeded = ListHidInterfaces(world_.console, world_.options.deviceName);
  } else if (word == "help") {
    for (const std::string &helpLine : ShellHelp()) world_.console.Out(helpLine);
  } else if (word == "quit" || word == "exit") {
    RequireArguments(parsed, 0, 0, "");
    return LineResult::kQuit;
  } else if (IsSimulatorCommand(word)) {
    succeeded = RunSimulatorCommand(world_.simulator, word, parsed.arguments, parsed.rest);
  } else {
    throw UsageError("unknown command \"" + word + "\" (type help)");
  }
  return succeeded ? LineResult::kSucceeded : LineResult::kCallFailed;
}

bool ShellCommands::Read(const std::vector<std::string> &arguments, bool background) {
  const ReadArguments read = ParseReadArguments(arguments, world_.options.timeoutMs);
  // A read while one waits runs at once, here: the connector refuses it.
  if (!background || background_.Running()) return world_.session.Read(read.timeoutMs, read.capacity);
  background_.Start([this, read] {
    const bool succeeded = world_.session.Read(read.timeoutMs, read.capacity);
    if (interactive_) PromptAgain();
    return succeeded;
  });
  return true;
}

void ShellCommands::Prompt() {
  const std::lock_guard<std::mutex> guard(promptLock_);
  promptShown_ = true;
  world_.console.Prompt("torva> ");
}

void ShellCommands::LeavePrompt() {
  const std::lock_guard<std::mutex> guard(promptLock_);
  promptShown_ = false;
}

void ShellCommands::PromptAgain() {
  const std::lock_guard<std::mutex> guard(promptLock_);
  if (promptShown_) world_.console.Prompt("torva> ");
}

void ShellCommands::Status() {
  Console &console = world_.console;
  const bool interruptEvent = world_.session.InterruptEventPresent();
  console.Out("session: " + SessionText(world_.session.CloseOwed(), interruptEvent));
  console.Out(std::string("interrupt event: ") + (interruptEvent ? "present" : "none"));
  if (world_.session.CloseOwed()) {
    console.Out(MonitorWindowExists()
                    ? "monitor window: present (unplug and plug are heard)"
                    : "monitor window: none (the monitor is still starting, or could not create its window: no "
                      "unplug or plug is heard; under Wine, give the prefix the null graphics driver or a display)");
  }
  console.Out(std::string("read: ") + (background_.Running() ? "waiting in the background" : "none waiting"));
  console.Out("callbacks: " + std::to_string(world_.events.Count(TORVA_DEVICE_LOST)) + " lost, " +
              std::to_string(world_.events.Count(TORVA_DEVICE_BACK)) + " back");
#ifndef _WIN32
  const std::vector<std::string> keyboards = world_.simulator->Describe();
  if (keyboards.empty()) console.Out("simulator: no keyboard plugged");
  for (const std::string &keyboard : keyboards) console.Out("simulator: " + keyboard);
#endif
}

bool ShellCommands::Finish() {
  LeavePrompt();
  bool succeeded = true;
  if (world_.session.CloseOwed()) succeeded = world_.session.Release();
  background_.Wait();
  return succeeded && !background_.Failed();
}

}  // namespace torva::host
