#include "simulator_commands.h"

#include <cctype>

#include "hex.h"
#include "numbers.h"
#include "simulator.h"
#include "usage_error.h"

namespace torva::host {
namespace {

void RequireArguments(const std::string &word, const std::vector<std::string> &arguments, size_t minimum,
                      size_t maximum, const char *expected) {
  if (arguments.size() < minimum) throw UsageError(word + ": missing " + expected);
  if (arguments.size() > maximum) throw UsageError(word + ": too many arguments");
}

bool EqualsIgnoringCase(const std::string &text, const char *word) {
  size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return i == text.size() && word[i] == '\0';
}

}  // namespace

bool RunSimulatorCommand(Simulator *simulator, const std::string &word, const std::vector<std::string> &arguments,
                         const std::string &rest) {
  if (word == "plug") {
    RequireArguments(word, arguments, 2, 3, "VID PID");
    const unsigned vendor = ParseHexId(arguments[0], "plug: VID");
    const unsigned product = ParseHexId(arguments[1], "plug: PID");
    const unsigned length = arguments.size() > 2
                                ? static_cast<unsigned>(ParseInteger(arguments[2], "plug: LEN", 2, 65535))
                                : Simulator::kDefaultReportLength;
    return simulator->PlugKeyboard(vendor, product, length);
  }
  if (word == "swipe") {
    if (rest.empty()) throw UsageError("swipe: missing TEXT");
    return simulator->Swipe(rest);
  }
  if (word == "teach") {
    RequireArguments(word, arguments, 2, 2, "COMMAND and REPLY (hex, each without blanks)");
    return simulator->Teach(ParseHexBytes(arguments[0], "teach: COMMAND"), ParseHexBytes(arguments[1], "teach: REPLY"));
  }
  if (word == "registry") {
    RequireArguments(word, arguments, 2, 2, "DELAY N");
    if (!EqualsIgnoringCase(arguments[0], "DELAY")) throw UsageError("registry: only DELAY can be set");
    return simulator->SetDelay(static_cast<unsigned>(ParseInteger(arguments[1], "registry: N", 0, 0xFFFFFFFFLL)));
  }
  RequireArguments(word, arguments, 0, 0, "");
  if (word == "unplug") return simulator->UnplugLast();
  if (word == "suspend") simulator->Suspend();
  if (word == "resume") simulator->Resume();
  if (word == "debug") simulator->PrintDebugOutput();
  return true;
}

}  // namespace torva::host
