// The scenarios of the fault table: each drives the connector through its
// exports against a simulated keyboard, fails one platform call at a chosen
// point, and describes in one line what the host saw and what was left
// behind.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace torva::test {

enum class Scenario {
  Load,          // the connector library loads (its queue objects are made)
  Open,          // Open with the recording hook library, the monitor's start
                 // included, and whether the monitor hears an unplug and a plug
  SystemHook,    // the same with the hook library in the system directory only
  CaptureStart,  // the same through the product's hook library, whose capture
                 // thread starts as soon as the library is bound
  Write,         // a Write of 20 bytes (three reports)
  Read,          // a Read of the answer to a command through the product's hook
                 // library (capture armed, the reader thread fetches)
  Interrupt,     // Interrupt(1) of a waiting Read
  Close,         // Close of an open session
  Return,        // the keyboard back after a loss (the search on the monitor thread)
  Swipe,         // a card swiped during a Read, through the product's hook library
};

const char *ScenarioName(Scenario scenario);

// The call to fail: the nth call of `function` from the scenario's point of
// failure on (1 is the first).
struct Fault {
  const char *function;
  int nth;
};

// Runs the scenario with the fault armed (none when `fault` is null) and
// describes it:
//   "<result>/<last error> [heard <states>] then <after> close <result> leaks <none|...>"
// where the result and last error are the step's export's, the states are
// those the attach callback received (Open and Return), <after> is what
// the session did next ("W3 R20" for a Write and a Read of the answer that
// worked), then Close's result and whether handles, threads or modules
// outlived the session and the unload. A fault the scenario never reached
// adds "fault not reached".
std::string RunScenario(Scenario scenario, const Fault *fault);

// The scenario without a fault: its description, and how often each
// injectable platform function was called from its point of failure to the
// end of its step.
struct UnarmedRun {
  std::string description;
  std::map<std::string, long> calls;
};
UnarmedRun RunUnarmed(Scenario scenario);

// Every function whose failure winsim can inject, as winsim lists them.
std::vector<const char *> InjectableFunctions();

}  // namespace torva::test
