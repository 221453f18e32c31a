// The storm's picture of the connector's session: the states the session may
// be in, given what the host threads did to it and what the simulator did to
// the keyboard, and the results each export may give in those states.
//
// The picture is a set of states, not one: where a race leaves it open what
// happened first (an Open beside an unplug, the monitor not yet listening,
// Register beside a loss), every state that could follow is kept, and a call
// may give any result that one of them allows. Each change (a lifecycle
// call, Register, a world event) is a transition with a beginning and an
// end; a call is checked against every set the session passed through while
// it ran, and a call that overlapped a transition may also give the results
// that only a session in the middle of one gives (a Read woken by a Close,
// a Write whose keyboard went away between two reports).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace torva::stress {

// The states, one bit each; a set of them is the model's picture.
using States = uint8_t;
constexpr States kClosed = 1 << 0;         // no session, or one whose Open failed
constexpr States kAttached = 1 << 1;       // open: keyboard held, hook library bound, interrupt event present
constexpr States kStale = 1 << 2;          // open, holding the handle of a keyboard that went unnoticed
constexpr States kDetachedBound = 1 << 3;  // open, keyboard lost without the trampoline: library and event kept
constexpr States kDetachedEmpty = 1 << 4;  // open, keyboard lost with the trampoline: library and event released
constexpr States kDetached = kDetachedBound | kDetachedEmpty;
constexpr States kOpenStates = kAttached | kStale | kDetached;
constexpr States kAllStates = kClosed | kOpenStates;

std::string DescribeStates(States states);

enum class Knowledge : uint8_t { No, Yes, Unknown };

// What the simulator does to the session's world.
enum class WorldChange { UnplugKeyboard, PlugKeyboard, Suspend, Resume, PlugOther, UnplugOther };

// The exports, as the model tells them apart.
enum class Call { Read, Write, Interrupt, Register, PassThrough, Open, Close };

// What decides a call's allowed results besides the session's state.
struct CallFacts {
  Call call = Call::Read;
  // Read
  bool nullBuffer = false;
  int capacity = 0;
  bool otherReadOverlapped = false;  // another Read was in progress at some point of this one
  bool interruptOverlapped = false;  // an Interrupt(1) ran during this Read
  // Write
  bool nullData = false;
  int length = 0;
  // Interrupt
  int code = 0;
  // Open and Close
  bool fromCallback = false;  // inside the attach callback: BUSY while another thread's Open or Close runs
  bool nullName = false;
  bool malformedName = false;
  bool zeroId = false;
  Knowledge keyboardPlugged = Knowledge::Unknown;
};

// The longest entry the storm makes (a swipe or an answer); a Read with at
// least this capacity never finds one too long.
constexpr int kLongestEntry = 64;

// Whether `result` with `lastError` is a result the call may give in any of
// `states`, and, when `flux` is set, in the middle of a transition.
bool Allowed(const CallFacts &facts, States states, bool flux, int result, DWORD lastError);

// A transition under way.
class Transition {
 public:
  enum Kind { kLifecycle, kRegister, kWorld, kKinds };

 private:
  friend class SessionModel;
  size_t record_ = 0;  // its entry in the model's records
  size_t step_ = 0;    // the history step its beginning pushed
  States statesAtBegin_ = 0;
  Knowledge listeningAtBegin_ = Knowledge::No;
  Knowledge trampolineAtBegin_ = Knowledge::No;
  Knowledge callbackAtBegin_ = Knowledge::No;
};

// Callbacks a world change must cause, when the model is sure of them.
struct ExpectedCallbacks {
  bool sure = false;
  int losses = 0;
  int returns = 0;
};

class SessionModel {
 public:
  SessionModel();

  // What a call saw: every state the session passed through since `step`
  // (a value of CallStarts), and whether a transition was under way.
  struct Seen {
    States states = 0;
    bool flux = false;
    bool Certain() const { return !flux && (states & (states - 1)) == 0; }
  };
  size_t CallStarts();
  Seen CallEnded(size_t step);

  // A transition begins: the calls that overlap it may meet the session in
  // its current states or in `possibleDuring`.
  Transition Begin(Transition::Kind kind, States possibleDuring = 0);
  // A world change begins; the states it can lead to are possible meanwhile,
  // and `callbackMayLeave` (what an Open or Close from the attach callback
  // may leave). `keyboardPlugged` is the keyboard's presence once it is done.
  Transition BeginWorld(WorldChange change, bool keyboardPlugged, States callbackMayLeave);
  // What the transition's own call saw until now: the states at its
  // beginning, or, when another transition overlapped it, every state since.
  Seen SeenDuring(const Transition &transition);

  // Open's end: its result decides the states.
  void EndOpen(const Transition &transition, int result, DWORD lastError);
  // Close's end (from any thread, the attach callback included).
  void EndClose(const Transition &transition);
  // The end of a transition that changed nothing (a Close refused as BUSY).
  void EndUnchanged(const Transition &transition);
  void EndRegister(const Transition &transition, bool withCallback);
  // A world change's end; `keyboardPlugged` is the keyboard's presence after
  // it. `callbackLifecycle` counts the Opens and Closes the attach callback
  // made meanwhile (each a lifecycle transition of its own, ended before
  // this), `callbackLeft` the states they left the session in (0: they
  // changed nothing). Returns the callbacks the change had to cause, where
  // the model is sure of them.
  ExpectedCallbacks EndWorld(const Transition &transition, WorldChange change, bool keyboardPlugged,
                             int callbackLifecycle, States callbackLeft);

  // A count that moves on with every lifecycle transition begun: an Open's
  // caller takes it after Open and hands it to MonitorListens, which ignores
  // a session that has been closed or reopened since.
  uint64_t LifecycleGeneration();
  void MonitorListens(uint64_t generation);

  States Current();
  Knowledge KeyboardPlugged();
  void SetKeyboardPlugged(bool plugged);
  // The session is certainly attached, with the monitor listening and the
  // storm's callback registered: the state a checkpoint works in.
  bool SurelyAttachedAndRegistered();
  std::string Describe();

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // One change of the picture: the states the session is in from here on.
  struct Step {
    States states;
    size_t record;  // the transition whose beginning or end pushed it, kNone for the first
  };
  // A transition's life. One that turned out to change nothing (an Open
  // refused as ALREADY_OPEN, a Register that stored what was stored) is
  // harmless: it overlapped nothing, and the states it might have passed
  // through never were.
  struct Record {
    Transition::Kind kind;
    States possible;
    size_t endStep;  // kNone while it runs
    bool harmless;
  };

  Transition BeginLocked(Transition::Kind kind, States possibleDuring);
  void EndLocked(const Transition &transition, States next, bool harmless);
  // Transitions of `kind`, other than `transition`, that overlapped it and
  // were not harmless.
  int Overlapping(const Transition &transition, Transition::Kind kind) const;
  bool Harmful(size_t record) const { return record != kNone && !records_[record].harmless; }
  Seen SeenSince(size_t step) const;

  std::mutex lock_;
  std::vector<Step> history_;
  std::vector<Record> records_;
  std::vector<size_t> active_;
  uint64_t lifecycleGeneration_ = 0;
  Knowledge listening_ = Knowledge::No;
  Knowledge trampoline_ = Knowledge::No;
  Knowledge callback_ = Knowledge::No;
  bool keyboardPlugged_ = false;
};

}  // namespace torva::stress
