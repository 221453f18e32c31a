#include "trace/replay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "card_mask.h"
#include "platform/win32.h"
#include "shell.h"
#include "trace/trace_picture.h"
#include "trace/trace_records.h"
#include "usage_error.h"
#include "winsim/control.h"

namespace torva::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDeviceInterfaceType = 5;  // DBT_DEVTYP_DEVICEINTERFACE
constexpr unsigned kDevNodesChanged = 0x0007;
constexpr auto kLongestWaitForRead = std::chrono::seconds(10);
constexpr char kMadeUpDigits[] = "0123456789";
constexpr unsigned kEndByteE0Product = 0x640;

std::string LowerHex(const unsigned char *bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

std::vector<unsigned char> BytesOfHex(const std::string &hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A Read's entry as the trace writes it: an answer in hex, card data as its
// shape.
std::string EntryOf(const TraceRecord &call) {
  if (call.Has("answer")) return "answer " + call.Text("answer");
  if (call.Has("card")) return "card " + call.Text("card");
  return "";
}

// Card text of the traced shape: the structure in place, made-up digits for
// the rest.
std::string MadeUpCard(const std::string &shape) {
  std::string text = shape;
  size_t next = 0;
  for (char &c : text) {
    if (c == '*') c = kMadeUpDigits[next++ % 10];
  }
  return text;
}

std::mutex callbackLock;
std::vector<int> callbackStates;

int TORVA_CALL ReplayCallback(int state, int /*arg*/) {
  std::lock_guard<std::mutex> held(callbackLock);
  callbackStates.push_back(state);
  return 0;
}

struct Outcome {
  int result = 0;
  DWORD error = 0;
  std::string entry;
};

// One traced call and what its replay gave.
struct CallSlot {
  const TraceRecord *record = nullptr;
  std::vector<unsigned char> teachFirst;  // the answer the keyboard is taught before a Write
  bool teaches = false;
  bool posted = false;  // handed to its lane (kept by the driving thread alone)
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool done = false;
  Clock::time_point startedAt;
  Clock::time_point endedAt;
  Outcome outcome;

  int64_t TracedEnd() const { return record->t + record->Number("dur"); }
};

// The simulated keyboard of the trace.
class TracedKeyboard {
 public:
  void Describe(unsigned vendor, unsigned product, unsigned reportLength) {
    vendor_ = vendor;
    product_ = product;
    reportLength_ = reportLength;
    known_ = true;
  }
  bool Known() const { return known_; }
  // The byte that ends an end-marked answer of this product.
  unsigned char EndByte() const { return product_ == kEndByteE0Product ? 0xE0 : 0x15; }
  void Plug() {
    std::lock_guard<std::mutex> held(lock_);
    if (known_ && device_ == 0) device_ = winsim_keyboard_plug(vendor_, product_, reportLength_);
  }
  void Unplug() {
    std::lock_guard<std::mutex> held(lock_);
    if (device_ != 0) winsim_unplug(device_);
    device_ = 0;
  }
  bool Plugged() {
    std::lock_guard<std::mutex> held(lock_);
    return device_ != 0;
  }
  void Teach(const std::vector<unsigned char> &command, const std::vector<unsigned char> &reply) {
    std::lock_guard<std::mutex> held(lock_);
    if (device_ != 0 && !command.empty()) {
      winsim_keyboard_reply(device_, command.data(), static_cast<unsigned>(command.size()), reply.data(),
                            static_cast<unsigned>(reply.size()));
    }
  }

 private:
  std::mutex lock_;
  unsigned vendor_ = 0;
  unsigned product_ = 0;
  unsigned reportLength_ = 0;
  bool known_ = false;
  int device_ = 0;
};

// A host thread of the trace: runs its calls one after another, each not
// before its traced moment.
class Lane {
 public:
  explicit Lane(std::function<void(CallSlot &)> run) : run_(std::move(run)), thread_([this] { Loop(); }) {}
  ~Lane() {
    {
      std::lock_guard<std::mutex> held(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Lane(const Lane &) = delete;
  Lane &operator=(const Lane &) = delete;

  void Post(CallSlot *slot) {
    {
      std::lock_guard<std::mutex> held(lock_);
      queue_.push_back(slot);
    }
    wake_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      CallSlot *slot = nullptr;
      {
        std::unique_lock<std::mutex> held(lock_);
        wake_.wait(held, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      run_(*slot);
    }
  }

  std::function<void(CallSlot &)> run_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<CallSlot *> queue_;
  bool ending_ = false;
  std::thread thread_;
};

class Replay {
 public:
  Replay(HostWorld &world, std::vector<TraceRecord> records, size_t until)
      : world_(world), exports_(world.session.exports()), records_(std::move(records)), until_(until) {}
  Replay(const Replay &) = delete;
  Replay &operator=(const Replay &) = delete;

  int Run() {
    Plan();
    {
      std::lock_guard<std::mutex> held(callbackLock);
      callbackStates.clear();
    }
    if (records_.front().Number("callback") != 0) exports_.Register(&ReplayCallback);
    if (keyboardAtStart_) keyboard_.Plug();
    world_.console.Out("replay: " + std::to_string(slots_.size()) + " call(s) on " + std::to_string(lanes_.size()) +
                       " thread(s)" + (until_ > 0 ? ", up to record #" + std::to_string(until_) : ""));
    origin_ = Clock::now();
    Drive();
    lanes_.clear();  // each lane ends after its last call
    const int divergences = Compare();
    world_.console.Out("replay: " + std::to_string(divergences) + " divergence(s)");
    int exitCode = divergences == 0 ? kExitSuccess : kExitCallFailed;
    if (until_ > 0) {
      world_.console.Out("replay: stopped before record #" + std::to_string(until_) + "; the shell takes over");
      const int shell = RunShell(world_, std::cin, Console::StdinIsTerminal());
      if (exitCode == kExitSuccess) exitCode = shell;
    }
    return exitCode;
  }

  const std::set<size_t> &DivergentLines() const { return divergentLines_; }

 private:
  struct Action {
    int64_t t;
    size_t order;
    std::function<void()> perform;
  };

  bool Replayed(const TraceRecord &record) const { return until_ == 0 || record.line < until_; }

  void Plan() {
    for (const TraceRecord &record : records_) {
      if (record.event != "search" || record.Number("found") == 0) continue;
      keyboard_.Describe(static_cast<unsigned>(record.Number("vendor")),
                         static_cast<unsigned>(record.Number("product")),
                         static_cast<unsigned>(record.Number("reportLength")));
      break;
    }
    for (const TraceRecord &record : records_) {
      if (record.event == "search") {
        keyboardAtStart_ = record.Number("found") != 0;
        break;
      }
    }
    std::vector<const TraceRecord *> ordered;
    for (const TraceRecord &record : records_) ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TraceRecord *a, const TraceRecord *b) { return a->t < b->t; });
    for (size_t i = 0; i < ordered.size(); ++i) {
      const TraceRecord &record = *ordered[i];
      if (!Replayed(record)) continue;
      if (record.event == "call") PlanCall(record, ordered, i);
      if (record.event == "heard") PlanEvent(record, ordered, i);
    }
    std::stable_sort(actions_.begin(), actions_.end(),
                     [](const Action &a, const Action &b) { return a.t != b.t ? a.t < b.t : a.order < b.order; });
  }

  void PlanCall(const TraceRecord &record, const std::vector<const TraceRecord *> &ordered, size_t index) {
    auto slot = std::make_unique<CallSlot>();
    slot->record = &record;
    if (record.Text("fn") == "Write") slot->teaches = AnswerOnTheWire(ordered, index, slot->teachFirst);
    CallSlot *raw = slot.get();
    slots_.push_back(std::move(slot));
    Lane &lane = LaneOf(record.thread);
    actions_.push_back({record.t, actions_.size(), [&lane, raw] {
                          raw->posted = true;
                          lane.Post(raw);
                        }});
    if (record.Text("fn") == "Read" && record.Has("card")) {
      // Typed once the Read waits, well inside its traced wait.
      const int64_t settle = std::min<int64_t>(100000, record.Number("dur") / 2);
      actions_.push_back({record.t + settle, actions_.size(), [this, raw, settle] { Swipe(*raw, settle); }});
    }
  }

  // The keyboard's answer to the Write at `index` as the reports fetched
  // after it carried it: their payloads up to the report that ends it (all
  // zeros, or the end byte followed by zeros), without trailing zeros. False
  // when no answer was fetched before the next Write.
  bool AnswerOnTheWire(const std::vector<const TraceRecord *> &ordered, size_t index,
                       std::vector<unsigned char> &reply) const {
    const unsigned char endByte = keyboard_.EndByte();
    bool collecting = false;
    for (size_t j = index + 1; j < ordered.size(); ++j) {
      const TraceRecord &later = *ordered[j];
      if (later.event == "call" && later.Text("fn") == "Write") break;
      if (later.event != "report" || later.Text("dir") != "get" || later.Number("ok") == 0) continue;
      const std::vector<unsigned char> report = BytesOfHex(later.Text("hex"));
      if (report.size() < 2) continue;
      const bool restZero = std::all_of(report.begin() + 2, report.end(), [](unsigned char b) { return b == 0; });
      const bool ends = restZero && (report[1] == 0 || (collecting && report[1] == endByte));
      if (ends) {
        if (collecting) break;
        continue;  // nothing was waiting
      }
      collecting = true;
      reply.insert(reply.end(), report.begin() + 1, report.end());
    }
    while (!reply.empty() && reply.back() == 0) reply.pop_back();
    return collecting;
  }

  void PlanEvent(const TraceRecord &heard, const std::vector<const TraceRecord *> &ordered, size_t index) {
    const unsigned code = static_cast<unsigned>(heard.Number("code"));
    const std::string event = heard.Text("event");
    if (code == kDevNodesChanged) return;  // comes with every plug and unplug, and changes nothing
    // What the supervisor made of it: the next supervisor record of the
    // monitor's thread before the next event it heard.
    std::string action;
    for (size_t j = index + 1; j < ordered.size(); ++j) {
      const TraceRecord &later = *ordered[j];
      if (later.thread != heard.thread) continue;
      if (later.event == "heard") break;
      if (later.event == "supervisor") {
        action = later.Text("action");
        break;
      }
    }
    const bool power = event == "suspend" || event == "resume" || event == "resume-suspend" || event == "power-event";
    std::function<void()> perform;
    if (power) {
      perform = [code] { winsim_power_event(code); };
    } else if (event == "removal" && action == "closed") {
      perform = [this] { keyboard_.Unplug(); };
    } else if (event == "arrival" && action == "reopened") {
      perform = [this, code] {
        if (keyboard_.Plugged()) {
          winsim_device_event(code, kDeviceInterfaceType);
        } else {
          keyboard_.Plug();
        }
      };
    } else {
      perform = [code] { winsim_device_event(code, kDeviceInterfaceType); };
    }
    actions_.push_back({heard.t, actions_.size(), perform});
  }

  Lane &LaneOf(int64_t thread) {
    auto found = lanes_.find(thread);
    if (found == lanes_.end()) {
      found = lanes_.emplace(thread, std::make_unique<Lane>([this](CallSlot &slot) { RunCall(slot); })).first;
    }
    return *found->second;
  }

  // Each action comes at its traced moment, kept after what the trace shows
  // before it: every call that had returned by then has returned here too,
  // and the time the trace left since is kept. A call that took longer here
  // (a loaded machine, a slower build) so moves what follows it by as much,
  // rather than letting a later Interrupt or unplug overtake it.
  void Drive() {
    size_t waitedFor = 0;  // calls, in the order of their traced ends, whose end is accounted for
    std::vector<CallSlot *> byTracedEnd;
    for (const std::unique_ptr<CallSlot> &slot : slots_) byTracedEnd.push_back(slot.get());
    std::stable_sort(byTracedEnd.begin(), byTracedEnd.end(),
                     [](const CallSlot *a, const CallSlot *b) { return a->TracedEnd() < b->TracedEnd(); });
    Clock::duration lag{};
    for (const Action &action : actions_) {
      for (; waitedFor < byTracedEnd.size() && byTracedEnd[waitedFor]->TracedEnd() <= action.t &&
             byTracedEnd[waitedFor]->posted;
           ++waitedFor) {
        CallSlot &ended = *byTracedEnd[waitedFor];
        std::unique_lock<std::mutex> held(ended.lock);
        ended.changed.wait(held, [&] { return ended.done; });
        lag = std::max(lag, ended.endedAt - (origin_ + std::chrono::microseconds(ended.TracedEnd())));
      }
      std::this_thread::sleep_until(origin_ + std::chrono::microseconds(action.t) + lag);
      action.perform();
    }
  }

  void Swipe(CallSlot &slot, int64_t settle) {
    std::unique_lock<std::mutex> held(slot.lock);
    if (!slot.changed.wait_for(held, kLongestWaitForRead, [&] { return slot.started; })) return;
    const Clock::time_point typeAt = slot.startedAt + std::chrono::microseconds(settle);
    held.unlock();
    std::this_thread::sleep_until(typeAt);
    WinsimTyping reader{};
    reader.keyIntervalMs = 2;
    winsim_type_keys_with((MadeUpCard(slot.record->Text("card")) + "\n").c_str(), &reader);
  }

  Outcome Call(const CallSlot &slot) {
    const TraceRecord &record = *slot.record;
    const std::string function = record.Text("fn");
    Outcome outcome;
    SetLastError(0);
    if (function == "Open") {
      outcome.result = exports_.Open(record.Text("name").c_str());
    } else if (function == "Close") {
      outcome.result = exports_.Close();
    } else if (function == "Write") {
      const std::vector<unsigned char> data = BytesOfHex(record.Text("data"));
      outcome.result =
          exports_.Write(data.empty() ? nullptr : data.data(), static_cast<int>(record.Number("length")), 0);
    } else if (function == "Read") {
      const int capacity = static_cast<int>(record.Number("capacity"));
      std::vector<unsigned char> buffer(static_cast<size_t>(std::max(capacity, 0)) + 1);
      outcome.result = exports_.Read(buffer.data(), capacity, static_cast<unsigned>(record.Number("timeout")));
      outcome.error = GetLastError();
      if (outcome.result > 0) {
        const size_t count = static_cast<size_t>(outcome.result);
        outcome.entry = IsKeyboardAnswer(buffer.data(), count) ? "answer " + LowerHex(buffer.data(), count)
                                                               : "card " + MaskedCardData(buffer.data(), count);
      }
      return outcome;
    } else if (function == "Interrupt") {
      outcome.result = exports_.Interrupt(static_cast<int>(record.Number("code")));
    } else if (function == "Register") {
      outcome.result = exports_.Register(record.Number("callback") != 0 ? &ReplayCallback : nullptr);
    } else if (function == "KBFormatType") {
      outcome.result = exports_.KBFormatType(static_cast<int>(record.Number("arg")));
    } else if (function == "KBAttachDevice") {
      outcome.result = exports_.KBAttachDevice(static_cast<int>(record.Number("arg")));
    } else if (function == "ResetCapsLockFlag") {
      outcome.result = exports_.ResetCapsLockFlag();
    } else if (function == "EncryptType") {
      outcome.result = exports_.EncryptType(static_cast<int>(record.Number("arg")));
    }
    outcome.error = GetLastError();
    return outcome;
  }

  void RunCall(CallSlot &slot) {
    if (slot.teaches) keyboard_.Teach(BytesOfHex(slot.record->Text("data")), slot.teachFirst);
    {
      std::lock_guard<std::mutex> held(slot.lock);
      slot.started = true;
      slot.startedAt = Clock::now();
    }
    slot.changed.notify_all();
    const Outcome outcome = Call(slot);
    {
      std::lock_guard<std::mutex> held(slot.lock);
      slot.outcome = outcome;
      slot.done = true;
      slot.endedAt = Clock::now();
    }
    slot.changed.notify_all();
  }

  // The records within three of `line` in time order, the one at `line` marked.
  void ShowAround(size_t line) {
    const std::map<int64_t, int> lanes = NumberThreads(records_);
    std::vector<const TraceRecord *> ordered;
    for (const TraceRecord &record : records_) ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TraceRecord *a, const TraceRecord *b) { return a->t < b->t; });
    const auto at = std::find_if(ordered.begin(), ordered.end(), [&](const TraceRecord *r) { return r->line == line; });
    if (at == ordered.end()) return;
    const auto first = at - std::min<std::ptrdiff_t>(3, at - ordered.begin());
    const auto last = at + std::min<std::ptrdiff_t>(4, ordered.end() - at);
    for (auto record = first; record != last; ++record) {
      world_.console.Out(std::string(record == at ? "  > " : "    ") + DescribeRecord(**record, lanes));
    }
  }

  static std::string OutcomeText(int result, int64_t error, const std::string &entry) {
    return std::to_string(result) + ", last error " + std::to_string(error) + (entry.empty() ? "" : ", " + entry);
  }

  int Compare() {
    int divergences = 0;
    for (const std::unique_ptr<CallSlot> &slot : slots_) {
      const TraceRecord &record = *slot->record;
      const int tracedResult = static_cast<int>(record.Number("result"));
      const int64_t tracedError = record.Number("error");
      const std::string tracedEntry = EntryOf(record);
      const Outcome &replayed = slot->outcome;
      if (slot->done && replayed.result == tracedResult && replayed.error == tracedError &&
          replayed.entry == tracedEntry) {
        continue;
      }
      ++divergences;
      divergentLines_.insert(record.line);
      world_.console.Out("divergence at record #" + std::to_string(record.line) + ": " + record.Text("fn") +
                         " traced " + OutcomeText(tracedResult, tracedError, tracedEntry) + "; replayed " +
                         (slot->done ? OutcomeText(replayed.result, replayed.error, replayed.entry) : "not made"));
      ShowAround(record.line);
    }
    std::vector<int> tracedStates;
    for (const TraceRecord &record : records_) {
      if (record.event == "callback" && Replayed(record))
        tracedStates.push_back(static_cast<int>(record.Number("state")));
    }
    std::vector<int> replayedStates;
    {
      std::lock_guard<std::mutex> held(callbackLock);
      replayedStates = callbackStates;
    }
    if (replayedStates != tracedStates) {
      ++divergences;
      const auto list = [](const std::vector<int> &states) {
        std::string text;
        for (const int state : states) text += (text.empty() ? "" : ", ") + std::to_string(state);
        return text.empty() ? std::string("none") : text;
      };
      world_.console.Out("divergence in the attach callbacks: traced states " + list(tracedStates) + "; replayed " +
                         list(replayedStates));
    }
    return divergences;
  }

  HostWorld &world_;
  const ConnectorExports &exports_;
  std::vector<TraceRecord> records_;
  size_t until_;
  TracedKeyboard keyboard_;
  bool keyboardAtStart_ = false;
  std::vector<std::unique_ptr<CallSlot>> slots_;
  std::vector<Action> actions_;
  std::map<int64_t, std::unique_ptr<Lane>> lanes_;
  Clock::time_point origin_;
  std::set<size_t> divergentLines_;
};

}  // namespace

int RunReplay(HostWorld &world, const std::string &path, size_t until, const std::string &svgPath) {
  std::vector<TraceRecord> records;
  size_t skipped = 0;
  std::string error;
  if (!ReadLastSession(path, records, skipped, error)) {
    world.console.Error("replay: " + error);
    return kExitUsage;
  }
  if (skipped > 0) world.console.Out("replay: " + std::to_string(skipped) + " line(s) that are no record skipped");
  Replay replay(world, records, until);
  const int exitCode = replay.Run();
  if (!svgPath.empty()) {
    std::vector<TraceRecord> ordered = records;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TraceRecord &a, const TraceRecord &b) { return a.t < b.t; });
    if (!DrawTrace(ordered, replay.DivergentLines(), svgPath)) {
      world.console.Error("replay: cannot write \"" + svgPath + "\"");
    } else {
      world.console.Out("replay: picture written to " + svgPath);
    }
  }
  return exitCode;
}

}  // namespace torva::host
