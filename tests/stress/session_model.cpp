#include "stress/session_model.h"

#include "torva/connector.h"

namespace torva::stress {
namespace {

constexpr States kEachState[] = {kClosed, kAttached, kStale, kDetachedBound, kDetachedEmpty};

// ---- allowed results ----------------------------------------------------------

bool ReadOutcomeOfOpenDevice(const CallFacts &facts, int result, DWORD lastError) {
  if (result > 0) return result <= facts.capacity && lastError == TORVA_ERROR_NONE;
  if (result == 0) return lastError == TORVA_ERROR_TIMEOUT;
  if (result == TORVA_INTERRUPTED) return lastError == TORVA_ERROR_INTERRUPTED && facts.interruptOverlapped;
  return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_BUFFER_TOO_SMALL && facts.capacity < kLongestEntry;
}

bool ReadAllowedIn(States state, const CallFacts &facts, int result, DWORD lastError) {
  if (result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_BUSY && facts.otherReadOverlapped) return true;
  switch (state) {
    case kClosed:
      return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_NOT_OPEN;
    case kAttached:
    case kStale:
      return ReadOutcomeOfOpenDevice(facts, result, lastError);
    default:
      return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED;
  }
}

// What a Write to a held handle gives: a handle of a present keyboard takes
// every report, a stale one refuses them all.
bool WriteToHandle(const CallFacts &facts, DWORD refusal, int result, DWORD lastError) {
  if (facts.length < 0) return result == 0 && lastError == TORVA_ERROR_INVALID_ARGUMENT;
  if (facts.length == 0) return result == 0 && lastError == TORVA_ERROR_NONE;
  return result == facts.length && lastError == refusal;
}

bool WriteAllowedIn(States state, const CallFacts &facts, int result, DWORD lastError) {
  switch (state) {
    case kClosed:
      return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_NOT_OPEN;
    case kAttached:
      return WriteToHandle(facts, TORVA_ERROR_NONE, result, lastError);
    case kStale:
      return WriteToHandle(facts, TORVA_ERROR_DEVICE_NOT_CONNECTED, result, lastError);
    default:
      return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED;
  }
}

// Whether the session holds an interrupt event and a bound hook library.
bool HoldsEventAndLibrary(States state) { return state != kClosed && state != kDetachedEmpty; }

bool OpenAllowedIn(States state, const CallFacts &facts, int result, DWORD lastError) {
  if (facts.fromCallback && result == 0 && lastError == TORVA_ERROR_BUSY) return true;
  if (state != kClosed) return result == 0 && lastError == TORVA_ERROR_ALREADY_OPEN;
  if (facts.malformedName) return result == 0 && lastError == TORVA_ERROR_MALFORMED_NAME;
  if (facts.zeroId) return result == 0 && lastError == TORVA_ERROR_ZERO_ID;
  const bool opened = result == 1 && lastError == TORVA_ERROR_NONE;
  const bool absent = result == 0 && lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED;
  switch (facts.keyboardPlugged) {
    case Knowledge::Yes:
      return opened;
    case Knowledge::No:
      return absent;
    case Knowledge::Unknown:
      break;
  }
  return opened || absent;
}

bool AllowedIn(States state, const CallFacts &facts, int result, DWORD lastError) {
  switch (facts.call) {
    case Call::Read:
      return ReadAllowedIn(state, facts, result, lastError);
    case Call::Write:
      return WriteAllowedIn(state, facts, result, lastError);
    case Call::Interrupt:
      if (!HoldsEventAndLibrary(state)) return result == 0 && lastError == TORVA_ERROR_NOT_OPEN;
      if (facts.code == 0 || facts.code == 1) return result == 1 && lastError == TORVA_ERROR_NONE;
      return result == 0 && lastError == TORVA_ERROR_INVALID_ARGUMENT;
    case Call::Register:
      return result == 1 && lastError == TORVA_ERROR_NONE;
    case Call::Close:
      if (facts.fromCallback && result == 0 && lastError == TORVA_ERROR_BUSY) return true;
      [[fallthrough]];
    case Call::PassThrough:
      if (!HoldsEventAndLibrary(state)) return result == 0 && lastError == TORVA_ERROR_NOT_OPEN;
      return result == 1 && lastError == TORVA_ERROR_NONE;
    case Call::Open:
      return OpenAllowedIn(state, facts, result, lastError);
  }
  return false;
}

// Results only a session in the middle of a transition gives.
bool AllowedInTransition(const CallFacts &facts, int result, DWORD lastError) {
  switch (facts.call) {
    case Call::Read:
      // Woken by Close or a loss; refused while Close runs; the keyboard
      // held again before the hook library is bound (Open, a return).
      return (result == TORVA_INTERRUPTED && lastError == TORVA_ERROR_INTERRUPTED) ||
             (result == TORVA_NOT_OPEN &&
              (lastError == TORVA_ERROR_BUSY || lastError == TORVA_ERROR_HOOK_LIBRARY_MISSING));
    case Call::Write:
      // The handle closed or replaced between two reports: the platform's
      // reason for the first refused one.
      return facts.length > 0 && result == facts.length;
    default:
      return false;
  }
}

// ---- transitions ----------------------------------------------------------------

States Detached(Knowledge trampoline) {
  switch (trampoline) {
    case Knowledge::Yes:
      return kDetachedEmpty;
    case Knowledge::No:
      return kDetachedBound;
    case Knowledge::Unknown:
      break;
  }
  return kDetached;
}

// A world change that the session's monitor hears.
States Noticed(States state, WorldChange change, bool keyboardPlugged, Knowledge trampoline) {
  const bool holdsKeyboard = state == kAttached || state == kStale;
  const bool detached = (state & kDetached) != 0;
  switch (change) {
    case WorldChange::UnplugKeyboard:
    case WorldChange::Suspend:
      return holdsKeyboard ? Detached(trampoline) : state;
    case WorldChange::PlugKeyboard:
    case WorldChange::Resume:
    case WorldChange::PlugOther:
      // Each searches again for a lost keyboard.
      return detached && keyboardPlugged ? kAttached : state;
    case WorldChange::UnplugOther:
      // A removal makes a held keyboard's search run again: a stale handle
      // is replaced by the keyboard's new one, or the keyboard is lost.
      if (state != kStale) return state;
      return keyboardPlugged ? kAttached : Detached(trampoline);
  }
  return state;
}

// A world change that no monitor hears: only the held handle goes stale.
States Unnoticed(States state, WorldChange change) {
  return change == WorldChange::UnplugKeyboard && state == kAttached ? kStale : state;
}

Knowledge Merge(Knowledge a, Knowledge b) { return a == b ? a : Knowledge::Unknown; }

}  // namespace

std::string DescribeStates(States states) {
  static const char *const kNames[] = {"closed", "attached", "stale", "detached-bound", "detached-empty"};
  std::string text = "{";
  for (int i = 0; i < 5; ++i) {
    if ((states & kEachState[i]) == 0) continue;
    if (text.size() > 1) text += ",";
    text += kNames[i];
  }
  return text + "}";
}

bool Allowed(const CallFacts &facts, States states, bool flux, int result, DWORD lastError) {
  // Refused before the session is looked at, whatever its state.
  if (facts.call == Call::Read && facts.nullBuffer && facts.capacity > 0) {
    return result == TORVA_NOT_OPEN && lastError == TORVA_ERROR_INVALID_ARGUMENT;
  }
  if (facts.call == Call::Write && facts.nullData && facts.length > 0) {
    return result == 0 && lastError == TORVA_ERROR_INVALID_ARGUMENT;
  }
  if (facts.call == Call::Open && facts.nullName) return result == 0 && lastError == TORVA_ERROR_INVALID_ARGUMENT;
  for (States state : kEachState) {
    if ((states & state) != 0 && AllowedIn(state, facts, result, lastError)) return true;
  }
  return flux && AllowedInTransition(facts, result, lastError);
}

SessionModel::SessionModel() { history_.push_back({kClosed, kNone}); }

SessionModel::Seen SessionModel::SeenSince(size_t step) const {
  Seen seen;
  std::vector<size_t> overlapping(active_);
  for (size_t i = step; i < history_.size(); ++i) {
    seen.states |= history_[i].states;
    if (history_[i].record != kNone) overlapping.push_back(history_[i].record);
  }
  // Every transition under way at some point since `step` still runs or
  // pushed a step since; one whose end is the very step it started from
  // was over before.
  for (size_t record : overlapping) {
    if (!Harmful(record) || records_[record].endStep == step) continue;
    seen.states |= records_[record].possible;
    seen.flux = true;
  }
  return seen;
}

size_t SessionModel::CallStarts() {
  std::lock_guard<std::mutex> held(lock_);
  return history_.size() - 1;
}

SessionModel::Seen SessionModel::CallEnded(size_t step) {
  std::lock_guard<std::mutex> held(lock_);
  return SeenSince(step);
}

Transition SessionModel::Begin(Transition::Kind kind, States possibleDuring) {
  std::lock_guard<std::mutex> held(lock_);
  return BeginLocked(kind, possibleDuring);
}

Transition SessionModel::BeginWorld(WorldChange change, bool keyboardPlugged, States callbackMayLeave) {
  std::lock_guard<std::mutex> held(lock_);
  const States now = history_.back().states;
  States possible = callbackMayLeave;
  for (States state : kEachState) {
    if ((now & state) == 0) continue;
    possible |= Noticed(state, change, keyboardPlugged, Knowledge::Unknown) | Unnoticed(state, change);
  }
  return BeginLocked(Transition::kWorld, possible);
}

Transition SessionModel::BeginLocked(Transition::Kind kind, States possibleDuring) {
  if (kind == Transition::kLifecycle) lifecycleGeneration_ += 1;
  Transition transition;
  transition.record_ = records_.size();
  records_.push_back({kind, possibleDuring, kNone, false});
  active_.push_back(transition.record_);
  transition.statesAtBegin_ = history_.back().states;
  transition.listeningAtBegin_ = listening_;
  transition.trampolineAtBegin_ = trampoline_;
  transition.callbackAtBegin_ = callback_;
  history_.push_back({transition.statesAtBegin_, transition.record_});
  transition.step_ = history_.size() - 1;
  return transition;
}

void SessionModel::EndLocked(const Transition &transition, States next, bool harmless) {
  Record &record = records_[transition.record_];
  record.harmless = harmless;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (active_[i] == transition.record_) {
      active_.erase(active_.begin() + static_cast<long>(i));
      break;
    }
  }
  history_.push_back({next, transition.record_});
  record.endStep = history_.size() - 1;
}

int SessionModel::Overlapping(const Transition &transition, Transition::Kind kind) const {
  std::vector<size_t> others;
  const auto count = [&](size_t record) {
    if (record == kNone || record == transition.record_ || records_[record].kind != kind || !Harmful(record)) return;
    for (size_t known : others) {
      if (known == record) return;
    }
    others.push_back(record);
  };
  // Every transition that overlapped this one either still runs or pushed
  // a step (its beginning or its end) after this one began.
  for (size_t i = transition.step_ + 1; i < history_.size(); ++i) count(history_[i].record);
  for (size_t record : active_) count(record);
  return static_cast<int>(others.size());
}

SessionModel::Seen SessionModel::SeenDuring(const Transition &transition) {
  std::lock_guard<std::mutex> held(lock_);
  Seen seen;
  for (int kind = 0; kind < Transition::kKinds; ++kind) {
    seen.flux = seen.flux || Overlapping(transition, static_cast<Transition::Kind>(kind)) > 0;
  }
  seen.states = seen.flux ? SeenSince(transition.step_).states | transition.statesAtBegin_ : transition.statesAtBegin_;
  return seen;
}

void SessionModel::EndOpen(const Transition &transition, int result, DWORD lastError) {
  std::lock_guard<std::mutex> held(lock_);
  const bool otherLifecycle = Overlapping(transition, Transition::kLifecycle) > 0;
  const bool world = Overlapping(transition, Transition::kWorld) > 0;
  if (result == 1) {
    // Until its monitor listens, the keyboard can go unnoticed.
    listening_ = otherLifecycle ? Knowledge::Unknown : Knowledge::No;
    EndLocked(transition, otherLifecycle ? kAllStates : world ? kOpenStates : kAttached, false);
  } else if (lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED) {
    listening_ = otherLifecycle ? Knowledge::Unknown : Knowledge::No;
    EndLocked(transition, otherLifecycle ? kAllStates : kClosed, false);
  } else {
    EndLocked(transition, history_.back().states, true);  // refused: nothing changed
  }
}

void SessionModel::EndClose(const Transition &transition) {
  std::lock_guard<std::mutex> held(lock_);
  const bool otherLifecycle = Overlapping(transition, Transition::kLifecycle) > 0;
  listening_ = otherLifecycle ? Knowledge::Unknown : Knowledge::No;
  trampoline_ = Overlapping(transition, Transition::kRegister) > 0 ? Knowledge::Unknown : Knowledge::No;
  EndLocked(transition, otherLifecycle ? kAllStates : kClosed, false);
}

void SessionModel::EndUnchanged(const Transition &transition) {
  std::lock_guard<std::mutex> held(lock_);
  EndLocked(transition, history_.back().states, true);
}

void SessionModel::EndRegister(const Transition &transition, bool withCallback) {
  std::lock_guard<std::mutex> held(lock_);
  const Knowledge trampoline =
      Overlapping(transition, Transition::kLifecycle) > 0 ? Knowledge::Unknown : Knowledge::Yes;
  const Knowledge stored = withCallback ? Knowledge::Yes : Knowledge::No;
  const Knowledge callback = Overlapping(transition, Transition::kRegister) > 0 ? Knowledge::Unknown : stored;
  const bool harmless = trampoline == Knowledge::Yes && trampoline_ == Knowledge::Yes && callback == callback_ &&
                        callback != Knowledge::Unknown;
  trampoline_ = trampoline;
  callback_ = callback;
  EndLocked(transition, history_.back().states, harmless);
}

ExpectedCallbacks SessionModel::EndWorld(const Transition &transition, WorldChange change, bool keyboardPlugged,
                                         int callbackLifecycle, States callbackLeft) {
  std::lock_guard<std::mutex> held(lock_);
  keyboardPlugged_ = keyboardPlugged;
  // The attach callback's own Close is part of this change, not a race with it.
  const bool otherLifecycle = Overlapping(transition, Transition::kLifecycle) > callbackLifecycle;
  const bool registering = Overlapping(transition, Transition::kRegister) > 0;
  const bool otherWorld = Overlapping(transition, Transition::kWorld) > 0;
  const Knowledge listening = otherLifecycle ? Knowledge::Unknown : Merge(transition.listeningAtBegin_, listening_);
  // Only Register and Close change these; the attach callback's own Close
  // comes after the change decided whom to tell.
  const Knowledge trampoline = otherLifecycle || registering ? Knowledge::Unknown : transition.trampolineAtBegin_;
  const Knowledge callback = registering ? Knowledge::Unknown : transition.callbackAtBegin_;
  const bool alone = !otherLifecycle && !registering && !otherWorld;
  const States seen = alone ? transition.statesAtBegin_ : SeenSince(transition.step_).states;

  States next = 0;
  for (States state : kEachState) {
    if ((seen & state) == 0) continue;
    if (listening != Knowledge::No) next |= Noticed(state, change, keyboardPlugged, trampoline);
    if (listening != Knowledge::Yes) next |= Unnoticed(state, change);
  }

  ExpectedCallbacks expected;
  expected.sure = alone && listening == Knowledge::Yes && trampoline != Knowledge::Unknown &&
                  callback != Knowledge::Unknown && (seen & (seen - 1)) == 0;
  if (expected.sure) {
    const bool told = trampoline == Knowledge::Yes && callback == Knowledge::Yes;
    const bool lost = (seen & (kAttached | kStale)) != 0 && (next & kDetached) != 0;
    const bool back = (seen & kDetached) != 0 && next == kAttached;
    expected.losses = told && lost ? 1 : 0;
    expected.returns = told && back ? 1 : 0;
  }
  // The callback's own Open and Close set what they know of the monitor.
  if (callbackLeft != 0) next = otherLifecycle ? kAllStates : callbackLeft;
  EndLocked(transition, next, false);
  return expected;
}

uint64_t SessionModel::LifecycleGeneration() {
  std::lock_guard<std::mutex> held(lock_);
  return lifecycleGeneration_;
}

void SessionModel::MonitorListens(uint64_t generation) {
  std::lock_guard<std::mutex> held(lock_);
  if (generation == lifecycleGeneration_ && listening_ == Knowledge::No) listening_ = Knowledge::Yes;
}

States SessionModel::Current() {
  std::lock_guard<std::mutex> held(lock_);
  return history_.back().states;
}

Knowledge SessionModel::KeyboardPlugged() {
  std::lock_guard<std::mutex> held(lock_);
  return keyboardPlugged_ ? Knowledge::Yes : Knowledge::No;
}

void SessionModel::SetKeyboardPlugged(bool plugged) {
  std::lock_guard<std::mutex> held(lock_);
  keyboardPlugged_ = plugged;
}

bool SessionModel::SurelyAttachedAndRegistered() {
  std::lock_guard<std::mutex> held(lock_);
  const Step &now = history_.back();
  return now.states == kAttached && active_.empty() && listening_ == Knowledge::Yes && trampoline_ == Knowledge::Yes &&
         callback_ == Knowledge::Yes;
}

std::string SessionModel::Describe() {
  std::lock_guard<std::mutex> held(lock_);
  static const char *const kKnowledge[] = {"no", "yes", "unknown"};
  return DescribeStates(history_.back().states) + " monitor listening " + kKnowledge[static_cast<int>(listening_)] +
         ", trampoline " + kKnowledge[static_cast<int>(trampoline_)] + ", callback " +
         kKnowledge[static_cast<int>(callback_)] + ", keyboard " + (keyboardPlugged_ ? "plugged" : "unplugged");
}

}  // namespace torva::stress
