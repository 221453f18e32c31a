// The exports as the storm's host threads call them: each call is announced
// to the watchdog, timed, checked against the session model, and what it
// delivered or made is entered in the ledger.
#include <algorithm>

#include "stress/storm.h"
#include "winsim/control.h"

namespace torva::stress {
namespace {

// The storm's attach callback; the session runs it on its monitor thread.
std::atomic<Storm *> callbackStorm{nullptr};

int TORVA_CALL StormAttachCallback(int state, int arg) {
  if (Storm *storm = callbackStorm.load()) storm->OnAttachCallback(state, arg);
  return 0;
}

constexpr unsigned char kUntouched = 0xCC;
constexpr int kGuardBytes = 16;

std::string Timeout(DWORD milliseconds) { return milliseconds == INFINITE ? "INFINITE" : std::to_string(milliseconds); }

// Names of the keyboard that Open accepts, in the spellings a host may use.
const char *const kValidNames[] = {"TORVA\\05F9\\2030", "torva/5f9/2030", "TORVA.05F9.2030.till 3",
                                   " TORVA \\ 5F9\\2030"};

}  // namespace

Storm::~Storm() { callbackStorm.store(nullptr); }

void Storm::Check(Actor &actor, const std::string &call, const CallFacts &facts, const SessionModel::Seen &seen,
                  const Outcome &outcome) {
  callsChecked_.fetch_add(1);
  if (seen.Certain()) callsCertain_.fetch_add(1);
  if (Allowed(facts, seen.states, seen.flux, outcome.result, outcome.lastError)) return;
  Fail(actor.name + " #" + std::to_string(actor.operation),
       call + " -> " + std::to_string(outcome.result) + ", last error " + std::to_string(outcome.lastError) +
           ": not a result it may give while the session was " + DescribeStates(seen.states) +
           (seen.flux ? " (a change under way)" : "") + "; the session now: " + model_.Describe());
}

Storm::Outcome Storm::DoRead(Actor &actor, int capacity, bool nullBuffer, DWORD timeoutMs, bool twin) {
  const std::string call = std::string(twin ? "kread(" : "Read(") + (nullBuffer ? "NULL, " : "buffer, ") +
                           std::to_string(capacity) + ", " + Timeout(timeoutMs) + ")";
  Starting(actor, call);
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max(capacity, 0) + kGuardBytes), kUntouched);
  CallFacts facts;
  facts.call = Call::Read;
  facts.nullBuffer = nullBuffer;
  facts.capacity = capacity;

  const uint64_t started = readsStarted_.fetch_add(1) + 1;
  const bool othersUnderWay = started - 1 > readsEnded_.load();
  const uint64_t interruptsBefore = interruptsEnded_.load();
  const size_t step = model_.CallStarts();
  const Micros start = Now();
  void *target = nullBuffer ? nullptr : buffer.data();
  Outcome outcome;
  outcome.result = twin ? api_.kread(target, capacity, timeoutMs) : api_.Read(target, capacity, timeoutMs);
  outcome.lastError = GetLastError();
  const Micros end = Now();
  const SessionModel::Seen seen = model_.CallEnded(step);
  facts.interruptOverlapped = interruptsStarted_.load() > interruptsBefore;
  facts.otherReadOverlapped = othersUnderWay || readsStarted_.load() > started;
  readsEnded_.fetch_add(1);

  // A Read that got past its refusals armed the hook library and started a
  // reader thread.
  const bool armed = outcome.result >= 0 || outcome.result == TORVA_INTERRUPTED ||
                     (outcome.result == TORVA_NOT_OPEN && outcome.lastError == TORVA_ERROR_BUFFER_TOO_SMALL);
  if (armed) ledger_.ReadSpan(start, end);
  if (outcome.result == TORVA_NOT_OPEN && outcome.lastError == TORVA_ERROR_BUFFER_TOO_SMALL) ledger_.TooSmall(end);
  if (!nullBuffer) {
    for (int i = std::max(capacity, 0); i < std::max(capacity, 0) + kGuardBytes; ++i) {
      if (buffer[static_cast<size_t>(i)] != kUntouched) {
        Fail(actor.name + " #" + std::to_string(actor.operation), call + " wrote beyond the buffer's capacity");
        break;
      }
    }
  }
  if (outcome.result > 0 && !nullBuffer && outcome.result <= capacity) {
    outcome.entry.assign(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(outcome.result));
    switch (ledger_.Delivered(buffer.data(), outcome.result)) {
      case Delivery::Unknown:
        Fail(actor.name + " #" + std::to_string(actor.operation),
             call + " delivered an entry that nobody made: " + Printable(outcome.entry));
        break;
      case Delivery::Twice:
        Fail(actor.name + " #" + std::to_string(actor.operation),
             call + " delivered an entry a second time: " + Printable(outcome.entry));
        break;
      default:
        break;
    }
  }
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  return outcome;
}

Storm::Outcome Storm::DoWrite(Actor &actor, WriteKind kind, int replyLength, bool twin, Exchange *made) {
  const int number = nextWrite_.fetch_add(1);
  const Exchange exchange = ledger_.MakeExchange(number, replyLength);
  const void *data = exchange.command.data();
  int length = static_cast<int>(exchange.command.size());
  switch (kind) {
    case WriteKind::Command:
      break;
    case WriteKind::NullData:
      data = nullptr;
      length = 3;
      break;
    case WriteKind::NegativeLength:
      length = -1 - number % 5;
      break;
    case WriteKind::ZeroLength:
      length = 0;
      break;
  }
  const std::string call = std::string(twin ? "kwrite(" : "Write(") +
                           (data == nullptr ? "NULL" : "command " + std::to_string(number)) + ", " +
                           std::to_string(length) + (twin ? ")" : ", " + std::to_string(number) + ")");
  Starting(actor, call);

  int keyboard = 0;
  bool taught = false;
  int answer = -1;
  if (kind == WriteKind::Command) {
    keyboard = keyboard_.load();
    const auto *command = reinterpret_cast<const unsigned char *>(exchange.command.data());
    const auto *reply = reinterpret_cast<const unsigned char *>(exchange.reply.data());
    taught = keyboard != 0 && winsim_keyboard_reply(keyboard, command, static_cast<unsigned>(exchange.command.size()),
                                                    reply, static_cast<unsigned>(exchange.reply.size())) == 1;
    answer = ledger_.AnswerAwaited(exchange, Now());
  }
  const size_t step = model_.CallStarts();
  Outcome outcome;
  outcome.result = twin ? api_.kwrite(data, length) : api_.Write(data, length, number);
  outcome.lastError = GetLastError();
  const Micros end = Now();
  const SessionModel::Seen seen = model_.CallEnded(step);
  if (kind == WriteKind::Command) {
    // The answer is due when the keyboard that was taught took every report;
    // unplugging it sets keyboard_ to 0 first.
    const bool allTaken = outcome.result == length && outcome.lastError == TORVA_ERROR_NONE;
    ledger_.Written(answer, end, taught && allTaken && keyboard_.load() == keyboard, outcome.result > 0);
  }

  CallFacts facts;
  facts.call = Call::Write;
  facts.nullData = data == nullptr;
  facts.length = length;
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  if (made != nullptr) *made = exchange;
  return outcome;
}

Storm::Outcome Storm::DoInterrupt(Actor &actor, int code, bool twin) {
  const std::string call = std::string(twin ? "kinterrupt(" : "Interrupt(") + std::to_string(code) + ")";
  Starting(actor, call);
  if (code == 1) interruptsStarted_.fetch_add(1);
  const size_t step = model_.CallStarts();
  Outcome outcome;
  outcome.result = twin ? api_.kinterrupt(code) : api_.Interrupt(code);
  outcome.lastError = GetLastError();
  const SessionModel::Seen seen = model_.CallEnded(step);
  if (code == 1) interruptsEnded_.fetch_add(1);
  CallFacts facts;
  facts.call = Call::Interrupt;
  facts.code = code;
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  return outcome;
}

Storm::Outcome Storm::DoRegister(Actor &actor, bool withCallback) {
  const std::string call = withCallback ? "Register(callback)" : "Register(NULL)";
  Starting(actor, call);
  callbackStorm.store(this);
  const Transition transition = model_.Begin(Transition::kRegister);
  Outcome outcome;
  outcome.result = api_.Register(withCallback ? &StormAttachCallback : nullptr);
  outcome.lastError = GetLastError();
  const SessionModel::Seen seen = model_.SeenDuring(transition);
  model_.EndRegister(transition, withCallback);
  CallFacts facts;
  facts.call = Call::Register;
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  return outcome;
}

Storm::Outcome Storm::DoPassThrough(Actor &actor, PassThrough which, int argument) {
  static const char *const kNames[] = {"KBFormatType", "KBAttachDevice", "ResetCapsLockFlag", "EncryptType"};
  const std::string call = std::string(kNames[static_cast<int>(which)]) + "(" +
                           (which == PassThrough::ResetCapsLock ? "" : std::to_string(argument)) + ")";
  Starting(actor, call);
  const size_t step = model_.CallStarts();
  const Micros start = Now();
  Outcome outcome;
  switch (which) {
    case PassThrough::FormatType:
      outcome.result = api_.KBFormatType(argument);
      break;
    case PassThrough::AttachDevice:
      outcome.result = api_.KBAttachDevice(argument);
      break;
    case PassThrough::ResetCapsLock:
      outcome.result = api_.ResetCapsLockFlag();
      break;
    case PassThrough::EncryptType:
      outcome.result = api_.EncryptType(argument);
      break;
  }
  outcome.lastError = GetLastError();
  const SessionModel::Seen seen = model_.CallEnded(step);
  if (which == PassThrough::AttachDevice) ledger_.ArmedSpan(start, Now());  // it arms capture around the call
  CallFacts facts;
  facts.call = Call::PassThrough;
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  return outcome;
}

Storm::Outcome Storm::DoOpen(Actor &actor, NameKind kind, bool twin) {
  const char *name = nullptr;
  switch (kind) {
    case NameKind::Valid:
      name = kValidNames[static_cast<size_t>(actor.operation) % (sizeof kValidNames / sizeof kValidNames[0])];
      break;
    case NameKind::Malformed:
      name = "TORVA\\05F9";
      break;
    case NameKind::ZeroId:
      name = "TORVA\\0\\2030";
      break;
    case NameKind::Null:
      break;
  }
  const std::string call = std::string(twin ? "kopen(" : "Open(") + (name == nullptr ? "NULL" : Printable(name)) + ")";
  Starting(actor, call);
  const int registrationsBefore = winsim_device_notifications_made();
  // Open holds the keyboard before it binds the hook library.
  const Transition transition = model_.Begin(Transition::kLifecycle, kAttached);
  const Micros start = Now();
  Outcome outcome;
  outcome.result = twin ? api_.kopen(name) : api_.Open(name);
  outcome.lastError = GetLastError();
  const SessionModel::Seen seen = model_.SeenDuring(transition);
  model_.EndOpen(transition, outcome.result, outcome.lastError);
  const uint64_t generation = model_.LifecycleGeneration();

  CallFacts facts;
  facts.call = Call::Open;
  facts.nullName = kind == NameKind::Null;
  facts.malformedName = kind == NameKind::Malformed;
  facts.zeroId = kind == NameKind::ZeroId;
  facts.fromCallback = actor.inCallback;
  facts.keyboardPlugged = seen.flux ? Knowledge::Unknown : model_.KeyboardPlugged();
  Check(actor, call, facts, seen, outcome);
  // An Open after a failed one first releases what that left, as Close does.
  if ((seen.states & kClosed) != 0) ledger_.Teardown(start, Now());
  // Open returns before its monitor listens: until then the keyboard can go
  // unnoticed, which the model allows for; knowing when it listens makes
  // the model sure again. (In the attach callback the change it is part of
  // waits for that, once it is over.)
  const bool monitorStarted = outcome.result == 1 || outcome.lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED;
  if (monitorStarted && !actor.inCallback) WaitUntilMonitorListens(actor, registrationsBefore, generation);
  Finished(actor, call, outcome, seen);
  return outcome;
}

void Storm::WaitUntilMonitorListens(Actor &actor, int registrationsBefore, uint64_t generation) {
  for (int waited = 0; winsim_device_notifications_made() <= registrationsBefore; waited += 2) {
    if (waited > 20000) {
      Fail(actor.name + " #" + std::to_string(actor.operation),
           "the monitor of an Open never registered for device notifications");
      return;
    }
    Sleep(2);
  }
  model_.MonitorListens(generation);
}

Storm::Outcome Storm::DoClose(Actor &actor, bool twin) {
  const std::string call = twin ? "kclose()" : "Close()";
  Starting(actor, call);
  const Transition transition = model_.Begin(Transition::kLifecycle, kClosed);
  const Micros start = Now();
  Outcome outcome;
  outcome.result = twin ? api_.kclose() : api_.Close();
  outcome.lastError = GetLastError();
  const Micros end = Now();
  const SessionModel::Seen seen = model_.SeenDuring(transition);
  if (outcome.result == 0 && outcome.lastError == TORVA_ERROR_BUSY) {
    model_.EndUnchanged(transition);  // from the attach callback, while another thread's Open or Close runs
  } else {
    model_.EndClose(transition);
    ledger_.Teardown(start, end);
  }
  CallFacts facts;
  facts.call = Call::Close;
  facts.fromCallback = actor.inCallback;
  Check(actor, call, facts, seen, outcome);
  Finished(actor, call, outcome, seen);
  return outcome;
}

}  // namespace torva::stress
