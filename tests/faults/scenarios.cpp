#include "scenarios.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/simulated_machine.h"

namespace torva::test {

std::vector<const char *> InjectableFunctions() {
  std::vector<const char *> names;
  for (int index = 0; const char *name = winsim_injectable_function(index); ++index) names.push_back(name);
  return names;
}

const char *ScenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::Load:
      return "Load";
    case Scenario::Open:
      return "Open";
    case Scenario::Write:
      return "Write";
    case Scenario::Read:
      return "Read";
    case Scenario::Interrupt:
      return "Interrupt";
    case Scenario::Close:
      return "Close";
    case Scenario::SystemHook:
      return "SystemHook";
    case Scenario::CaptureStart:
      return "CaptureStart";
    case Scenario::Return:
      return "Return";
    case Scenario::Swipe:
      return "Swipe";
  }
  return "?";
}

namespace {

using Clock = std::chrono::steady_clock;

// The taught command and its answer: 20 bytes, which the 9-byte reports of
// the zero-terminated keyboard carry in three reports and a terminator.
const unsigned char kCommand[] = {0x02, 0x53, 0x03};
const std::string kAnswer =
    "\x06"
    "ANSWER-OF-20-BYTES!";
const std::string kSwipe = "%B4111111111111111^DOE/JOHN^2512101?;4111111111111111=2512101?";
constexpr unsigned kReadTimeoutMs = 1000;
// Long enough for any asynchronous part of a scenario on a slow machine;
// only reached when something is wrong.
constexpr auto kSettleLimit = std::chrono::seconds(10);

struct Counts {
  int handles = winsim_live_handles();
  int threads = winsim_live_threads();
  int modules = winsim_loaded_modules();
  bool operator==(const Counts &other) const {
    return handles == other.handles && threads == other.threads && modules == other.modules;
  }
};

// The counts once they are back at `baseline` (threads that end themselves,
// such as the hook library's capture thread, take a while), or as they are
// at the limit.
Counts Settled(const Counts &baseline) {
  const auto limit = Clock::now() + kSettleLimit;
  for (;;) {
    const Counts now;
    if (now == baseline || Clock::now() > limit) return now;
    Sleep(10);
  }
}

std::string Difference(const char *when, const Counts &baseline, const Counts &now) {
  if (now == baseline) return {};
  return std::string(" ") + when + " handles " + std::to_string(now.handles - baseline.handles) + " threads " +
         std::to_string(now.threads - baseline.threads) + " modules " + std::to_string(now.modules - baseline.modules);
}

// What the attach callback received, one digit per call.
std::mutex heardLock;
std::string heard;

int TORVA_CALL RecordAttach(int state, int /*arg*/) {
  std::lock_guard<std::mutex> held(heardLock);
  heard += static_cast<char>('0' + state);
  return 0;
}

std::string Heard() {
  std::lock_guard<std::mutex> held(heardLock);
  return heard.empty() ? "nothing" : heard;
}

std::string ResultText(int result, DWORD error) { return std::to_string(result) + "/" + std::to_string(error); }

class ScenarioRun {
 public:
  ScenarioRun(Scenario scenario, const Fault *fault) : scenario_(scenario), fault_(fault) {}

  std::string Describe();
  std::map<std::string, long> Counted() const { return counted_; }

 private:
  // The scenario's point of failure: the fault is armed (and, unarmed, the
  // calls are counted from here).
  void Arm() {
    for (size_t i = 0; i < functions_.size(); ++i) callsAtArm_[i] = winsim_calls(functions_[i]);
    if (fault_ != nullptr) winsim_fail_nth(fault_->function, fault_->nth);
  }
  // The end of the step: whatever is still armed is cleared, so that only
  // the step meets the failure.
  void EndStep() {
    for (size_t i = 0; i < functions_.size(); ++i) {
      const long calls = winsim_calls(functions_[i]) - callsAtArm_[i];
      if (calls > 0) counted_[functions_[i]] = calls;
    }
    if (fault_ == nullptr) return;
    winsim_fail_nth(fault_->function, 0);
    const auto calls = counted_.find(fault_->function);
    reached_ = calls != counted_.end() && calls->second >= fault_->nth;
  }

  std::string Step(ConnectorApi &api);
  std::string ReadAnswer(ConnectorApi &api, unsigned timeoutMs);
  std::string Exchange(ConnectorApi &api);
  // An open session whose monitor already listens and has fetched its first
  // message, so that none of its start meets, or counts in, a step after it.
  // The product's capture thread fetches too; a message sent to the
  // monitor's window returns once the monitor has fetched it.
  bool OpenSession(ConnectorApi &api) {
    const int notificationsBefore = winsim_device_notifications_made();
    const long fetchesBefore = winsim_calls("GetMessageA");
    if (api.Open(kKeyboardName) != 1 || !Eventually([&] {
          return winsim_device_notifications_made() > notificationsBefore &&
                 winsim_calls("GetMessageA") > fetchesBefore;
        }))
      return false;
    const HWND monitor = FindWindowA("STATIC", "Device_Monitor");
    if (monitor == nullptr) return false;
    SendMessageA(monitor, WM_NULL, 0, 0);
    return true;
  }
  void PlugKeyboard() {
    keyboard_ = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
    winsim_keyboard_reply(keyboard_, kCommand, sizeof kCommand, reinterpret_cast<const unsigned char *>(kAnswer.data()),
                          static_cast<unsigned>(kAnswer.size()));
  }
  // Until the monitor has registered and fetched its first message (Open
  // returns once it listens, maybe before that fetch), or has ended.
  bool WaitForMonitor(int notificationsBefore, int threadsBefore, long fetchesBefore) {
    return Eventually([&] {
      return (winsim_device_notifications_made() > notificationsBefore &&
              winsim_calls("GetMessageA") > fetchesBefore) ||
             winsim_live_threads() <= threadsBefore;
    });
  }

  const Scenario scenario_;
  const Fault *const fault_;
  const std::vector<const char *> functions_ = InjectableFunctions();
  std::vector<long> callsAtArm_ = std::vector<long>(functions_.size());
  std::map<std::string, long> counted_;
  bool reached_ = true;
  int keyboard_ = 0;
  std::string after_;  // what happened after the step, before the exchange
};

std::string ScenarioRun::ReadAnswer(ConnectorApi &api, unsigned timeoutMs) {
  std::vector<char> buffer(2048);
  const int result = api.Read(buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
  const DWORD error = GetLastError();
  std::string text = ResultText(result, error);
  if (result > 0) {
    const std::string entry(buffer.data(), static_cast<size_t>(result));
    if (entry != kAnswer && entry != kSwipe) text += "(unexpected bytes)";
  }
  return text;
}

// A Write of the command and a Read of its answer: what a working session does.
std::string ScenarioRun::Exchange(ConnectorApi &api) {
  const int written = api.Write(kCommand, sizeof kCommand, 0);
  if (written != static_cast<int>(sizeof kCommand)) return "W" + std::to_string(written);
  std::vector<char> buffer(2048);
  const int read = api.Read(buffer.data(), static_cast<int>(buffer.size()), kReadTimeoutMs);
  std::string text = "W" + std::to_string(written) + " R" + std::to_string(read);
  if (read > 0 && std::string(buffer.data(), static_cast<size_t>(read)) != kAnswer) text += "(unexpected bytes)";
  return text;
}

std::string ScenarioRun::Step(ConnectorApi &api) {
  auto call = [](const std::function<int()> &export_) {
    const int result = export_();
    return ResultText(result, GetLastError());
  };
  const int notificationsBefore = winsim_device_notifications_made();
  const int threadsBefore = winsim_live_threads();
  const long fetchesBefore = winsim_calls("GetMessageA");
  std::string step;
  switch (scenario_) {
    case Scenario::Load:  // armed and ended around the load
      step = call([&] { return api.Open(kKeyboardName); });
      break;

    case Scenario::Open:
    case Scenario::SystemHook:
    case Scenario::CaptureStart: {
      // The step takes in the monitor's start, until it listens or has ended.
      Arm();
      step = call([&] { return api.Open(kKeyboardName); });
      if (!WaitForMonitor(notificationsBefore, threadsBefore, fetchesBefore))
        return step + " setup: the monitor never started";
      EndStep();
      // A host retries a failed Open.
      if (step.rfind("1/", 0) != 0) {
        const int notificationsNow = winsim_device_notifications_made();
        const std::string again = call([&] { return api.Open(kKeyboardName); });
        if (again != "1/0") after_ += "reopen " + again + " ";
        Eventually([&] { return winsim_device_notifications_made() > notificationsNow; });
        api.Register(&RecordAttach);  // the release of the failed Open dropped the callback
      }
      // Whether the monitor hears the keyboard go and come back.
      winsim_unplug(keyboard_);
      PlugKeyboard();
      after_ += "heard " + Heard() + " ";
      break;
    }

    case Scenario::Write: {
      if (!OpenSession(api)) return "setup: Open failed";
      const unsigned char data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
      Arm();
      step = call([&] { return api.Write(data, sizeof data, 0); });
      EndStep();
      break;
    }

    case Scenario::Read: {
      if (!OpenSession(api)) return "setup: Open failed";
      if (api.Write(kCommand, sizeof kCommand, 0) != static_cast<int>(sizeof kCommand)) return "setup: Write failed";
      const long captureFetches = winsim_calls("GetMessageA");
      Arm();
      step = ReadAnswer(api, kReadTimeoutMs);
      // The capture thread, running since Open, fetches its tick through the
      // Read: the step takes in one such fetch at least.
      Eventually([&] { return winsim_calls("GetMessageA") > captureFetches; });
      EndStep();
      break;
    }

    case Scenario::Interrupt: {
      if (!OpenSession(api)) return "setup: Open failed";
      const long waitsBefore = winsim_calls("WaitForMultipleObjects");
      std::string waiting;
      std::thread reader([&] { waiting = ReadAnswer(api, TORVA_INFINITE); });
      Eventually([&] { return winsim_calls("WaitForMultipleObjects") > waitsBefore; });
      Arm();
      step = call([&] { return api.Interrupt(1); });
      if (step != "1/0") api.Interrupt(1);  // the host tries again
      reader.join();
      EndStep();  // the Read's own reset of the event included
      after_ += "read " + waiting + " ";
      break;
    }

    case Scenario::Close:
      if (!OpenSession(api)) return "setup: Open failed";
      Arm();
      step = call([&] { return api.Close(); });
      EndStep();
      // A closed session opens again.
      if (const std::string again = call([&] { return api.Open(kKeyboardName); }); again != "1/0") {
        after_ += "reopen " + again + " ";
      }
      break;

    case Scenario::Return:
      if (!OpenSession(api)) return "setup: Open failed";
      winsim_unplug(keyboard_);
      Arm();
      PlugKeyboard();
      EndStep();
      step = "heard " + Heard();
      break;

    case Scenario::Swipe: {
      if (!OpenSession(api)) return "setup: Open failed";
      const long waitsBefore = winsim_calls("WaitForMultipleObjects");
      std::string swiped;
      std::thread reader([&] { swiped = ReadAnswer(api, kReadTimeoutMs); });
      Eventually([&] { return winsim_calls("WaitForMultipleObjects") > waitsBefore; });
      Arm();
      WinsimTyping reader_pace{};
      reader_pace.keyIntervalMs = 1;
      winsim_type_keys_with((kSwipe + "\n").c_str(), &reader_pace);
      reader.join();
      EndStep();
      step = swiped;
      // No character of the card may reach the focused application.
      if (const std::string focused = FocusedText(); !focused.empty()) {
        step += " focused " + std::to_string(focused.size()) + " characters";
      }
      break;
    }
  }
  return step;
}

std::string ScenarioRun::Describe() {
  winsim_reset();
  PlugKeyboard();
  // A settle delay in the registry, so that its reading runs to the end.
  const DWORD settleDelayMs = 30;
  winsim_registry_set("SOFTWARE\\opos_common\\torva", "DELAY", REG_DWORD, &settleDelayMs, sizeof settleDelayMs);
  const Counts beforeInstall;
  const bool productHook =
      scenario_ == Scenario::CaptureStart || scenario_ == Scenario::Read || scenario_ == Scenario::Swipe;
  HookLibrary beside = productHook ? HookLibrary::Real : HookLibrary::Recording;
  ScratchDirectory system;
  if (scenario_ == Scenario::SystemHook) {
    beside = HookLibrary::None;
    winsim_set_system_directory(system.Path().c_str());
    if (!CopyFile(HookLibraryFile(HookLibrary::Recording), system.Path() + ModuleFileName("TorvaKeyHook"))) {
      return "setup: no hook library in the system directory";
    }
  }
  if (scenario_ == Scenario::Load) Arm();
  ConnectorInstall install(beside);
  if (scenario_ == Scenario::Load) EndStep();
  if (!install.Loaded()) return "setup: the connector did not load";
  const Counts loaded;
  install.api.Register(&RecordAttach);

  std::string text = Step(install.api);
  if (text.rfind("setup:", 0) == 0) return text;
  text += " then " + after_ + Exchange(install.api);
  text += " close " + std::to_string(install.api.Close());
  text += " leaks";
  std::string leaks = Difference("after Close", loaded, Settled(loaded));
  install.Unload();
  leaks += Difference("after unload", beforeInstall, Settled(beforeInstall));
  text += leaks.empty() ? " none" : leaks;
  if (!reached_) text += " fault not reached";
  winsim_reset();
  return text;
}

}  // namespace

std::string RunScenario(Scenario scenario, const Fault *fault) { return ScenarioRun(scenario, fault).Describe(); }

UnarmedRun RunUnarmed(Scenario scenario) {
  ScenarioRun run(scenario, nullptr);
  UnarmedRun unarmed;
  unarmed.description = run.Describe();
  unarmed.calls = run.Counted();
  return unarmed;
}

}  // namespace torva::test
