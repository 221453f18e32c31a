// The storm: host threads call every export while the simulator plugs,
// unplugs, suspends and resumes the keyboard, plugs and unplugs other HID
// devices, sends events the monitor ignores, and a typist swipes cards and
// types a cashier's text; every thread draws its operations from the seed.
//
//   reader-1, reader-2  Read and kread: timeouts 0, short and INFINITE,
//                       capacities that fit and that do not, a NULL buffer
//   writer              Write and kwrite of commands the keyboard is taught
//                       a unique reply for, and refused arguments
//   misc                Interrupt(0, 1, 2), Register (callback or NULL), the
//                       four pass-through calls, Open and Close beside the
//                       lifecycle thread's
//   lifecycle           Open, Close and their twins, bad names; and every
//                       few operations a checkpoint
//   world               the simulator's changes; the attach callback that
//                       hears of them sometimes closes the session, closes
//                       and reopens it, writes, reads, interrupts, or takes
//                       its time
//   typist              card swipes (half of them once a Read has armed the
//                       hook library) and a cashier's text
//
// A prologue drives, once per run, the edges where the storm has found
// faults before (prologue.cpp).
//
// Each call's result and last error are checked against the session model
// (session_model.h), each entry a Read returns against the ledger
// (ledger.h), each world change's callbacks against what the model expects.
// A checkpoint pauses every thread, brings the keyboard back and the session
// to attached, checks that every queue slot is free or queued, reads what is
// left, and then demands one answer and one swipe delivered byte-exact.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "stress/activity.h"
#include "stress/ledger.h"
#include "stress/session_model.h"
#include "support/connector_install.h"
#include "support/product_hook.h"

namespace torva::stress {

// The storm's keyboard: zero-terminated answers (product 0x2030), which a
// reader thread takes whole or not at all; reports of 9 bytes.
constexpr unsigned kKeyboardVendor = 0x5F9;
constexpr unsigned kKeyboardProduct = 0x2030;
constexpr unsigned kKeyboardReportLength = 9;

struct StormOptions {
  uint64_t seed = 0;
  int operations = 400;
  bool trace = false;  // print every operation
};

class Storm {
 public:
  Storm(const StormOptions &options, test::ConnectorApi &api, test::ProductHook &hook);
  ~Storm();
  Storm(const Storm &) = delete;
  Storm &operator=(const Storm &) = delete;

  // Runs every thread to the end of its share, the final checkpoint, a last
  // Read and Close.
  void Run();
  // After Run (and the host's unloading of the connector), the checks that
  // need the run to be over: the platform's threads back to
  // `platformThreadsBefore`, the application's text, every entry's fate.
  // Prints the figures; false when anything failed.
  bool Settle(int platformThreadsBefore);

  // The attach callback's work, on the connector's monitor thread.
  void OnAttachCallback(int state, int arg);

  std::string Replay() const;
  // Queue slots still in use at the last checkpoint, once its Reads were done.
  int SlotsLeft() const;

 private:
  struct Actor {
    Actor(std::string name, int quota, uint64_t seed);
    std::string name;
    int quota;
    int activity = -1;
    std::mt19937_64 random;
    std::atomic<int> done{0};
    int operation = 0;
    bool inCallback = false;  // the attach callback's calls, on the monitor thread
    uint64_t Below(uint64_t limit) { return random() % limit; }
    bool Chance(unsigned percent) { return Below(100) < percent; }
  };

  struct Outcome {
    int result = 0;
    DWORD lastError = 0;
    std::string entry;  // what a Read returned
  };
  enum class NameKind { Valid, Malformed, ZeroId, Null };
  enum class WriteKind { Command, NullData, NegativeLength, ZeroLength };
  enum class PassThrough { FormatType, AttachDevice, ResetCapsLock, EncryptType };
  // What the host does from inside the attach callback.
  enum class CallbackAction { None, Close, Reopen, Write, Read, Interrupt, PassThrough, Stall };
  enum class IgnoredEvent {
    NodesChanged,
    ConfigChanged,
    VolumeArrival,
    PortRemoval,
    QueryRemove,
    PowerStatus,
    ResumeSuspendAlone
  };

  // ---- host calls (host_calls.cpp) ----
  Outcome DoRead(Actor &actor, int capacity, bool nullBuffer, DWORD timeoutMs, bool twin);
  Outcome DoWrite(Actor &actor, WriteKind kind, int replyLength, bool twin, Exchange *made = nullptr);
  Outcome DoInterrupt(Actor &actor, int code, bool twin);
  Outcome DoRegister(Actor &actor, bool withCallback);
  Outcome DoPassThrough(Actor &actor, PassThrough which, int argument);
  Outcome DoOpen(Actor &actor, NameKind name, bool twin);
  Outcome DoClose(Actor &actor, bool twin);
  void WaitUntilMonitorListens(Actor &actor, int registrationsBefore, uint64_t generation);
  // Checks one call's outcome against the model; `seen` is what the
  // session went through meanwhile.
  void Check(Actor &actor, const std::string &call, const CallFacts &facts, const SessionModel::Seen &seen,
             const Outcome &outcome);

  // ---- the simulated world (world_calls.cpp) ----
  void ChangeWorld(Actor &actor, WorldChange change, CallbackAction action = CallbackAction::None, bool ghost = false);
  void SendIgnoredEvent(Actor &actor, IgnoredEvent event);
  void SetSettleDelay(Actor &actor, DWORD milliseconds);
  void TypeSwipe(Actor &actor);
  void TypeCashierText(Actor &actor);

  // ---- the threads (actors.cpp) ----
  // `second`: a thread that reads now and then beside the first reader,
  // which mostly finds it reading (one Read at a time).
  void Reader(Actor &actor, bool second);
  void Writer(Actor &actor);
  void Misc(Actor &actor);
  void Lifecycle(Actor &actor);
  void World(Actor &actor);
  void Typist(Actor &actor);
  template <class Body>
  void RunActor(Actor &actor, Body body);
  void Pace(const Actor &actor);
  void Gate();

  // ---- the prologue (prologue.cpp) ----
  void Prologue(Actor &actor);

  // ---- checkpoints (checkpoint.cpp) ----
  void Checkpoint(Actor &actor);
  void PauseOthers(Actor &actor);
  // Until every other thread has paused (or finished), or finished; ends
  // Reads that wait without limit meanwhile.
  void WaitForOthers(Actor &actor, bool paused);
  void ReleaseOthers();
  // Every slot of the queue is queued or free, every free slot wiped; with
  // `empty`, nothing is queued either. Only while no Read is under way.
  // Returns the slots in use.
  int CheckQueueSlots(Actor &actor, const char *when, bool empty);

  // ---- reporting ----
  void Starting(Actor &actor, const std::string &what);
  void Finished(Actor &actor, const std::string &what, const Outcome &outcome, const SessionModel::Seen &seen);
  void Fail(const std::string &who, const std::string &what);

  const StormOptions options_;
  test::ConnectorApi &api_;
  test::ProductHook &hook_;
  SessionModel model_;
  Ledger ledger_;
  Activity activity_;
  std::vector<std::unique_ptr<Actor>> actors_;
  std::unique_ptr<Actor> finale_;    // the main thread's checks at the end
  std::unique_ptr<Actor> callback_;  // the attach callback's calls
  int checkpointEvery_ = 0;

  // Checkpoints: the others stop between two operations.
  std::mutex gateLock_;
  std::condition_variable gateChanged_;
  bool pauseRequested_ = false;
  int paused_ = 0;
  int finished_ = 0;

  // What overlapped a Read.
  std::atomic<uint64_t> readsStarted_{0};
  std::atomic<uint64_t> readsEnded_{0};
  std::atomic<uint64_t> interruptsStarted_{0};
  std::atomic<uint64_t> interruptsEnded_{0};

  // The simulated world; only the world thread, or a checkpoint while it
  // waits, changes it.
  std::atomic<int> keyboard_{0};  // the keyboard's device id, 0 while unplugged
  std::vector<int> others_;       // other HID devices plugged
  std::vector<int> keyboards_;    // every keyboard plugged, for what each dropped
  bool suspended_ = false;
  std::atomic<int> nextWrite_{0};
  std::atomic<int> nextTyping_{0};

  // The attach callback.
  std::atomic<int> worldChangesUnderWay_{0};
  std::atomic<int> callbackAction_{0};          // a CallbackAction, taken by the first callback of a change
  std::atomic<int> callbackLifecycle_{0};       // Opens and Closes the callback made during the change
  std::atomic<int> callbackLeft_{0};            // the states they left, 0 when they changed nothing
  std::atomic<int> callbackRegistrations_{-1};  // before the callback's Open started a monitor
  std::atomic<uint64_t> callbackGeneration_{0};
  std::atomic<int> losses_{0};
  std::atomic<int> returns_{0};
  std::atomic<int> callbacksChecked_{0};

  // Figures.
  std::atomic<int> callsChecked_{0};
  std::atomic<int> callsCertain_{0};
  std::atomic<int> checkpoints_{0};
  int slotsLeft_ = 0;
  Micros start_ = 0;
  std::mutex failLock_;
  int failures_ = 0;
};

}  // namespace torva::stress
