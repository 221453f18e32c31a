// One row per platform call the connector and its hook library make that
// can fail: the call, which of its calls in the scenario, the scenario, and
// what the host must see then. Every row runs in a child process of its own
// (a crash or a hang fails the row alone), and each ends with Close, the
// unload and a check that no handle, thread or module outlived them.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "isolated_runs.h"
#include "scenarios.h"
#include "torva/connector.h"

namespace torva::test {
namespace {

using S = Scenario;

// What a working session does after the step: a Write of the command and a
// Read of its whole answer, Close closing an open session, nothing left.
const std::string kWorks = "W3 R20 close 1 leaks none";
// An Open that gave `result` and `error` and, retried where it failed, left
// a session whose monitor hears the keyboard go and come back.
std::string Opened(const char *resultAndError) { return std::string(resultAndError) + " then heard 01 " + kWorks; }
// An Open whose monitor never listens: it hears nothing, so the keyboard
// plugged back in stays unknown, its old handle refuses the Write's report
// (the length is still returned, as for any refused report) and no answer
// comes.
const std::string kDeafMonitor = "1/0 then heard nothing W3 R0 close 1 leaks none";
// A Read that gave `resultAndError`, after which the session works.
std::string ReadThenWorks(const char *resultAndError) { return std::string(resultAndError) + " then " + kWorks; }
// A keyboard back after a loss that the connector did not take up again: no
// attach callback with 1, and Close finds no interrupt event to close.
std::string NotBack(const char *after) { return std::string("heard 0 then ") + after + " close 0 leaks none"; }

struct Row {
  const char *function;
  int nth;
  Scenario scenario;
  std::string expected;  // see RunScenario
};

const std::vector<Row> &Rows() {
  static const std::vector<Row> rows = {
      // The load: the queue's semaphore and mutex. Without either, Read does
      // not wait and finds nothing, at once.
      {"CreateSemaphoreA", 1, S::Load, "1/0 then W3 R0 close 1 leaks none"},
      {"CreateMutexA", 1, S::Load, "1/0 then W3 R0 close 1 leaks none"},

      // Open, in the order of its calls: the monitor's start (its reference
      // to the connector's module, its thread) ...
      {"GetModuleHandleExA", 1, S::Open, Opened("1/0")},
      {"CreateThread", 1, S::Open, kDeafMonitor},
      // ... the hook library beside the connector: finding the directory,
      // loading the library, its four required entries and four optional ones ...
      {"GetModuleHandleExA", 2, S::Open, Opened("0/126")},
      {"GetModuleFileNameA", 1, S::Open, Opened("0/126")},
      {"LoadLibraryA", 1, S::Open, Opened("0/126")},
      {"GetProcAddress", 1, S::Open, Opened("0/127")},
      {"GetProcAddress", 2, S::Open, Opened("0/127")},
      {"GetProcAddress", 3, S::Open, Opened("0/127")},
      {"GetProcAddress", 4, S::Open, Opened("0/127")},
      {"GetProcAddress", 5, S::Open, Opened("1/0")},
      {"GetProcAddress", 6, S::Open, Opened("1/0")},
      {"GetProcAddress", 7, S::Open, Opened("1/0")},
      {"GetProcAddress", 8, S::Open, Opened("1/0")},
      // ... and the two beyond the eight (beginSession, endSession) ...
      {"GetProcAddress", 9, S::Open, Opened("1/0")},
      {"GetProcAddress", 10, S::Open, Opened("1/0")},
      // ... the settle delay from the registry (unreadable: the default) ...
      {"HeapCreate", 1, S::Open, Opened("1/0")},
      {"RegOpenKeyExA", 1, S::Open, Opened("1/0")},
      {"RegQueryValueExA", 1, S::Open, Opened("1/0")},
      {"HeapAlloc", 1, S::Open, Opened("1/0")},
      {"RegQueryValueExA", 2, S::Open, Opened("1/0")},
      // ... the device search: any failure there is a keyboard not found ...
      {"SetupDiGetClassDevsA", 1, S::Open, Opened("0/1167")},
      {"SetupDiEnumDeviceInterfaces", 1, S::Open, Opened("0/1167")},
      {"SetupDiEnumDeviceInterfaces", 2, S::Open, Opened("0/1167")},
      {"SetupDiGetDeviceInterfaceDetailA", 1, S::Open, Opened("0/1167")},
      {"SetupDiGetDeviceInterfaceDetailA", 2, S::Open, Opened("0/1167")},
      {"CreateFileA", 1, S::Open, Opened("0/1167")},
      {"HidD_GetAttributes", 1, S::Open, Opened("0/1167")},
      {"HidD_GetPreparsedData", 1, S::Open, Opened("0/1167")},
      {"HidP_GetCaps", 1, S::Open, Opened("0/1167")},
      // ... the interrupt event ...
      {"CreateEventA", 1, S::Open, Opened("0/8")},
      // ... and the monitor thread: its window, its registration and its
      // first fetch, which it survives.
      {"CreateWindowExA", 1, S::Open, kDeafMonitor},
      {"SetWindowLongA", 1, S::Open, kDeafMonitor},
      {"UpdateWindow", 1, S::Open, Opened("1/0")},
      {"RegisterDeviceNotificationA", 1, S::Open, kDeafMonitor},
      {"GetMessageA", 1, S::Open, Opened("1/0")},

      // Open through the product's hook library, whose capture thread starts
      // once the session is whole (its answer event, module reference,
      // thread, hook, timer, answer and its starter's wait): a capture that
      // cannot start does not fail the Open, and the first Read starts it.
      {"CreateEventA", 2, S::CaptureStart, Opened("1/0")},
      {"GetModuleHandleExA", 3, S::CaptureStart, Opened("1/0")},
      {"CreateThread", 2, S::CaptureStart, Opened("1/0")},
      {"SetWindowsHookExA", 1, S::CaptureStart, Opened("1/0")},
      {"SetTimer", 1, S::CaptureStart, Opened("1/0")},
      {"SetEvent", 1, S::CaptureStart, Opened("1/0")},
      {"WaitForSingleObject", 1, S::CaptureStart, Opened("1/0")},

      // The hook library in the system directory only: the first load (beside
      // the connector) finds nothing anyway; the system directory's name and
      // the load from there.
      {"LoadLibraryA", 1, S::SystemHook, Opened("1/0")},
      {"GetSystemDirectoryA", 1, S::SystemHook, Opened("0/126")},
      {"LoadLibraryA", 2, S::SystemHook, Opened("0/126")},

      // Write: a refused report is passed on with the length. The keyboard
      // took the first two reports of the command whose last one it lost,
      // so it takes the next command as their continuation and acknowledges
      // it alone.
      {"HidD_SetFeature", 1, S::Write, "20/31 then " + kWorks},
      {"HidD_SetFeature", 2, S::Write, "20/31 then " + kWorks},
      {"HidD_SetFeature", 3, S::Write, "20/31 then W3 R1(unexpected bytes) close 1 leaks none"},

      // Read through the product's hook library, whose capture thread runs
      // since Open: a fetch of its loop (it goes on) ...
      {"GetMessageA", 1, S::Read, ReadThenWorks("20/0")},
      // ... the reader thread (its module reference, the thread), the
      // interrupt event's reset and the wait ...
      {"GetModuleHandleExA", 1, S::Read, ReadThenWorks("20/0")},
      {"CreateThread", 1, S::Read, ReadThenWorks("-1/8")},
      {"ResetEvent", 1, S::Read, ReadThenWorks("-1/6")},
      {"WaitForMultipleObjects", 1, S::Read, ReadThenWorks("0/1460")},
      // ... the reader thread's fetches: a failed one ends the answer there ...
      {"HidD_GetFeature", 1, S::Read, ReadThenWorks("0/1460")},
      {"HidD_GetFeature", 2, S::Read, ReadThenWorks("8/0(unexpected bytes)")},
      {"HidD_GetFeature", 3, S::Read, ReadThenWorks("16/0(unexpected bytes)")},
      {"HidD_GetFeature", 4, S::Read, ReadThenWorks("20/0")},
      // ... its append (the mutex: without it the answer is dropped; the
      // announcement; the release, tried again when it fails) and the Read's
      // pop (the mutex, its release: the entry is then lost).
      {"WaitForSingleObject", 1, S::Read, ReadThenWorks("0/1460")},
      {"ReleaseSemaphore", 1, S::Read, ReadThenWorks("0/1460")},
      {"ReleaseMutex", 1, S::Read, ReadThenWorks("20/0")},
      {"WaitForSingleObject", 2, S::Read, ReadThenWorks("0/1460")},
      {"ReleaseMutex", 2, S::Read, ReadThenWorks("0/1460")},

      // Interrupt(1): the event cannot be set, and the host's second try ends
      // the Read; the interrupted Read cannot reset the event, and the next
      // Read resets it before it waits.
      {"SetEvent", 1, S::Interrupt, "0/6 then read -100/995 " + kWorks},
      {"ResetEvent", 1, S::Interrupt, "1/0 then read -100/995 " + kWorks},

      // Close: the interrupt, the drain's wait, the wait for the monitor thread.
      {"SetEvent", 1, S::Close, "1/0 then " + kWorks},
      {"WaitForSingleObject", 1, S::Close, "1/0 then " + kWorks},
      {"WaitForSingleObject", 2, S::Close, "1/0 then " + kWorks},

      // The keyboard back after a loss, on the monitor thread: the search
      // (failures: the keyboard stays lost) ...
      {"HeapCreate", 1, S::Return, "heard 01 then " + kWorks},
      {"RegOpenKeyExA", 1, S::Return, "heard 01 then " + kWorks},
      {"RegQueryValueExA", 1, S::Return, "heard 01 then " + kWorks},
      {"HeapAlloc", 1, S::Return, "heard 01 then " + kWorks},
      {"RegQueryValueExA", 2, S::Return, "heard 01 then " + kWorks},
      {"SetupDiGetClassDevsA", 1, S::Return, NotBack("W-1")},
      {"SetupDiEnumDeviceInterfaces", 1, S::Return, NotBack("W-1")},
      {"SetupDiEnumDeviceInterfaces", 2, S::Return, NotBack("W-1")},
      {"SetupDiGetDeviceInterfaceDetailA", 1, S::Return, NotBack("W-1")},
      {"SetupDiGetDeviceInterfaceDetailA", 2, S::Return, NotBack("W-1")},
      {"CreateFileA", 1, S::Return, NotBack("W-1")},
      {"HidD_GetAttributes", 1, S::Return, NotBack("W-1")},
      {"HidD_GetPreparsedData", 1, S::Return, NotBack("W-1")},
      {"HidP_GetCaps", 1, S::Return, NotBack("W-1")},
      // ... the hook library bound again (failures: the keyboard works, Read
      // has no hook library) ...
      {"GetModuleHandleExA", 1, S::Return, NotBack("W3 R-1")},
      {"GetModuleFileNameA", 1, S::Return, NotBack("W3 R-1")},
      {"LoadLibraryA", 1, S::Return, NotBack("W3 R-1")},
      {"GetProcAddress", 1, S::Return, NotBack("W3 R-1")},
      {"GetProcAddress", 5, S::Return, "heard 01 then " + kWorks},
      // ... and a new interrupt event (failure: the keyboard works, but the
      // host is not told).
      {"CreateEventA", 1, S::Return, NotBack("W3 R20")},

      // A card swiped during a Read: the reader thread's fetch (there is no
      // answer), the capture thread's fetches and its wake-up, the hook
      // library's append (an announcement it could not make leaves the
      // entry for the next Read) and the keys it gives back.
      {"HidD_GetFeature", 1, S::Swipe, "62/0 then " + kWorks},
      {"GetMessageA", 1, S::Swipe, "62/0 then " + kWorks},
      {"PostThreadMessageA", 1, S::Swipe, "62/0 then " + kWorks},
      {"WaitForSingleObject", 1, S::Swipe, "62/0 then " + kWorks},
      {"ReleaseSemaphore", 1, S::Swipe, "0/1460 then W3 R62(unexpected bytes) close 1 leaks none"},
      {"ReleaseMutex", 1, S::Swipe, "62/0 then " + kWorks},
      {"SendInput", 1, S::Swipe, "62/0 then " + kWorks},
  };
  return rows;
}

constexpr int kParallelRuns = 8;
constexpr int kRunDeadlineSeconds = 90;

// Runs every row and scenario that this invocation selects, all at once and
// in parallel, the first time one is asked for.
class Outcomes {
 public:
  static Outcomes &Instance() {
    static Outcomes outcomes;
    return outcomes;
  }
  std::string Of(const std::string &testName) {
    std::call_once(ran_, [this] { RunSelected(); });
    return outcomes_.at(testName);
  }

 private:
  void RunSelected();
  std::once_flag ran_;
  std::map<std::string, std::string> outcomes_;
};

std::string RowTestName(size_t index, const Row &row) {
  std::string name = std::string(ScenarioName(row.scenario)) + "_" + row.function + "_" + std::to_string(row.nth);
  return name + "_row" + std::to_string(index);
}

class FaultRow : public ::testing::TestWithParam<size_t> {};
constexpr const char *kRowTestName = "FailsAsExpectedAndLeavesNothing";

void Outcomes::RunSelected() {
  std::vector<std::string> names;
  std::vector<std::function<std::string()>> jobs;
  const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
  for (int suite = 0; suite < unit.total_test_suite_count(); ++suite) {
    const ::testing::TestSuite &tests = *unit.GetTestSuite(suite);
    for (int test = 0; test < tests.total_test_count(); ++test) {
      const ::testing::TestInfo &info = *tests.GetTestInfo(test);
      if (!info.should_run()) continue;
      const std::string name = info.name();
      for (size_t index = 0; index < Rows().size(); ++index) {
        if (name != std::string(kRowTestName) + "/" + RowTestName(index, Rows()[index])) continue;
        const Row *row = &Rows()[index];
        names.push_back(name);
        jobs.emplace_back([row] {
          const Fault fault{row->function, row->nth};
          return RunScenario(row->scenario, &fault);
        });
      }
    }
  }
  const std::vector<IsolatedRun> runs = RunIsolated(jobs, kParallelRuns, kRunDeadlineSeconds);
  for (size_t i = 0; i < names.size(); ++i) outcomes_[names[i]] = runs[i].Describe();
}

TEST_P(FaultRow, FailsAsExpectedAndLeavesNothing) {
  const Row &row = Rows()[GetParam()];
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  EXPECT_EQ(Outcomes::Instance().Of(name), row.expected)
      << row.function << " #" << row.nth << " in " << ScenarioName(row.scenario);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultRow, ::testing::Range<size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<size_t> &param) {
                           return RowTestName(param.param, Rows()[param.param]);
                         });

// Each scenario without a fault.
struct Unarmed {
  Scenario scenario;
  std::string expected;
};
const Unarmed kScenarios[] = {
    {S::Load, "1/0 then " + kWorks},
    {S::Open, "1/0 then heard 01 " + kWorks},
    {S::SystemHook, "1/0 then heard 01 " + kWorks},
    {S::CaptureStart, "1/0 then heard 01 " + kWorks},
    {S::Write, "20/0 then " + kWorks},
    {S::Read, "20/0 then " + kWorks},
    {S::Interrupt, "1/0 then read -100/995 " + kWorks},
    {S::Close, "1/0 then " + kWorks},
    {S::Return, "heard 01 then " + kWorks},
    {S::Swipe, "62/0 then " + kWorks},
};

// Rows of `rowScenario` cover calls made in `scenario`: their own, and
// Open's for the Opens that find their hook library in the system directory
// or bind the product's.
bool Covers(Scenario rowScenario, Scenario scenario) {
  return rowScenario == scenario ||
         ((scenario == S::SystemHook || scenario == S::CaptureStart) && rowScenario == S::Open);
}

// The calls the test's own loading of the connector makes (it finds the
// library, loads it and resolves its exports); the connector's load itself
// makes only its queue's objects.
bool IsInstallCall(Scenario scenario, const std::string &function) {
  return scenario == S::Load &&
         (function == "GetModuleFileNameA" || function == "LoadLibraryA" || function == "GetProcAddress");
}

// Without a fault every scenario works, and every platform function it
// calls from its point of failure on has a row in that scenario: the table
// covers every call site the scenarios reach.
TEST(FaultTable, EveryScenarioWorksUnarmedAndEachFunctionItCallsHasARow) {
  std::vector<std::function<std::string()>> jobs;
  for (const Unarmed &unarmed : kScenarios) {
    const Scenario scenario = unarmed.scenario;
    jobs.emplace_back([scenario] {
      const UnarmedRun run = RunUnarmed(scenario);
      if (run.calls.empty()) return run.description + "; no call counted";  // every scenario makes some
      std::string missing;
      for (const auto &[function, calls] : run.calls) {
        bool listed = IsInstallCall(scenario, function);
        for (const Row &row : Rows()) listed = listed || (Covers(row.scenario, scenario) && function == row.function);
        if (!listed) missing += " " + function + " x" + std::to_string(calls);
      }
      return run.description + (missing.empty() ? "" : "; without a row:" + missing);
    });
  }
  const std::vector<IsolatedRun> runs = RunIsolated(jobs, kParallelRuns, kRunDeadlineSeconds);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Describe(), kScenarios[i].expected) << ScenarioName(kScenarios[i].scenario);
  }
}

}  // namespace
}  // namespace torva::test
