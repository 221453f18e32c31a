// Checkpoints: every other thread stops between two operations; the world
// is brought back to normal (awake, no other device, the keyboard plugged)
// and the session to attached with the storm's callback; the queue's slots
// are checked; what is left in the queue, the keyboard or the hook library
// is read; then one answer and one swipe must come through byte-exact. So a
// session that the storm left broken, or an entry stuck somewhere, shows
// here, in a state the model is sure of.
#include <thread>

#include "stress/storm.h"
#include "winsim/control.h"

namespace torva::stress {
namespace {

constexpr Micros kCloseStuckReadsAfter = Micros{3} * 1000 * 1000;
constexpr int kAnswersPerCheckpoint = 3;
constexpr DWORD kInterruptEveryMs = 100;
// The monitor and the hook library's capture thread; reader threads come on
// top and end by themselves.
constexpr int kSteadyPlatformThreads = 2;

bool FocusedTextHas(const std::string &text) {
  std::string focused(static_cast<size_t>(winsim_focused_text(nullptr, 0)), '\0');
  winsim_focused_text(&focused[0], static_cast<unsigned>(focused.size() + 1));
  return focused.find(text) != std::string::npos;
}

// True once no more than the steady threads run; a reader thread ends
// within a fetch, a monitor closed from its own callback as soon as the
// callback returned.
bool WaitForReaderThreads() {
  for (int waited = 0; waited < 10000 && winsim_live_threads() > kSteadyPlatformThreads; waited += 5) Sleep(5);
  return winsim_live_threads() <= kSteadyPlatformThreads;
}

}  // namespace

void Storm::PauseOthers(Actor &actor) {
  {
    std::lock_guard<std::mutex> held(gateLock_);
    pauseRequested_ = true;
  }
  WaitForOthers(actor, true);
}

void Storm::WaitForOthers(Actor &actor, bool paused) {
  bool callerIsActor = false;
  for (const auto &other : actors_) callerIsActor = callerIsActor || other.get() == &actor;
  const int others = static_cast<int>(actors_.size()) - (callerIsActor ? 1 : 0);
  const Micros start = Now();
  bool closed = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> held(gateLock_);
      if ((paused ? paused_ : 0) + finished_ >= others) return;
    }
    // A Read waiting without limit stops at the next interrupt; one that
    // cannot be interrupted (a session without an event) at a Close.
    DoInterrupt(actor, 1, false);
    if (!closed && Now() - start > kCloseStuckReadsAfter) {
      DoClose(actor, false);
      closed = true;
    }
    Sleep(kInterruptEveryMs);
  }
}

void Storm::ReleaseOthers() {
  {
    std::lock_guard<std::mutex> held(gateLock_);
    pauseRequested_ = false;
  }
  gateChanged_.notify_all();
}

int Storm::CheckQueueSlots(Actor &actor, const char *when, bool empty) {
  TorvaSharedQueue *queue = hook_.Queue();
  if (queue == nullptr) return 0;
  const std::string who = actor.name + " #" + std::to_string(actor.operation);
  if (WaitForSingleObject(queue->mutex, 5000) != WAIT_OBJECT_0) {
    Fail(who, std::string("the queue's mutex could not be taken ") + when);
    return 0;
  }
  std::string problems;
  uint32_t queued = 0;
  const int32_t count = queue->count;
  if (count < 0 || count > TORVA_QUEUE_SLOT_COUNT) problems += " count " + std::to_string(count) + ";";
  for (int32_t i = 0; i < count && i < TORVA_QUEUE_SLOT_COUNT; ++i) {
    const ptrdiff_t index = queue->entries[i] - queue->slots;
    if (index < 0 || index >= TORVA_QUEUE_SLOT_COUNT) {
      problems += " entry " + std::to_string(i) + " is no slot;";
      continue;
    }
    queued |= 1u << index;
  }
  int inUse = 0;
  for (int index = 0; index < TORVA_QUEUE_SLOT_COUNT; ++index) {
    TorvaQueueSlot &slot = queue->slots[index];
    const bool used = torva_queue_slot_in_use(&slot) != 0;
    const bool listed = (queued & (1u << index)) != 0;
    inUse += used ? 1 : 0;
    const std::string name = " slot " + std::to_string(index);
    if (used != listed) problems += name + (used ? " in use but not queued;" : " queued but free;");
    if (slot.data != slot.buffer) problems += name + " points elsewhere;";
    if (used) continue;
    bool wiped = slot.length == 0;
    for (unsigned char byte : slot.buffer) wiped = wiped && byte == 0;
    if (!wiped) problems += name + " free but not wiped;";
  }
  if (empty && count != 0) problems += " " + std::to_string(count) + " entries left;";
  ReleaseMutex(queue->mutex);
  if (!problems.empty()) Fail(who, std::string("the queue ") + when + ":" + problems);
  return inUse;
}

void Storm::Checkpoint(Actor &actor) {
  Starting(actor, "checkpoint");
  PauseOthers(actor);
  checkpoints_.fetch_add(1);
  const std::string who = actor.name + " #" + std::to_string(actor.operation) + " checkpoint";

  if (suspended_) ChangeWorld(actor, WorldChange::Resume);
  while (!others_.empty()) ChangeWorld(actor, WorldChange::UnplugOther);
  if (keyboard_.load() == 0) ChangeWorld(actor, WorldChange::PlugKeyboard);
  if (!model_.SurelyAttachedAndRegistered()) {
    DoClose(actor, false);
    DoRegister(actor, true);
    if (DoOpen(actor, NameKind::Valid, false).result != 1) Fail(who, "Open failed with the keyboard plugged");
  }
  CheckQueueSlots(actor, "at a checkpoint", false);

  // Whatever is still queued, in the keyboard, or waiting in the hook library.
  if (!WaitForReaderThreads()) {
    Fail(who, std::to_string(winsim_live_threads()) +
                  " platform threads run in an attached session; at most a monitor "
                  "and the hook library's capture thread should");
  }
  ledger_.Swept(Now());
  for (int i = 0; i < 64 && DoRead(actor, 2048, false, 300, false).result > 0; ++i) {
  }
  WaitForReaderThreads();
  CheckQueueSlots(actor, "after reading what was left", true);

  // Answers of the lengths the storm uses, each read back whole.
  for (int i = 0; i < kAnswersPerCheckpoint; ++i) {
    Exchange exchange;
    DoWrite(actor, WriteKind::Command, 8 + static_cast<int>(actor.Below(33)), false, &exchange);
    const Outcome answered = DoRead(actor, 2048, false, 5000, false);
    if (answered.entry != exchange.reply) {
      Fail(who, "the answer " + Printable(exchange.reply) + " did not come; the Read gave " +
                    std::to_string(answered.result) + " " + Printable(answered.entry));
    }
  }

  // A swipe typed once a Read has armed the hook library, as fast as the
  // simulator types (a pause of more than 40 ms in it, which a machine
  // under load can make, would hand it to the application as a cashier's
  // typing: that is no fault, and the Read then gives nothing).
  const std::string swipe = ledger_.SwipeText(nextTyping_.fetch_add(1));
  hook_.ForgetArming();
  std::thread typist([&] {
    if (!hook_.WaitUntilArmed(10000)) return;
    const size_t typed = ledger_.Typing(true, swipe, Now());
    const WinsimTyping fast{};
    winsim_type_keys_with((swipe + "\n").c_str(), &fast);
    ledger_.TypedUntil(typed, Now());
  });
  const Outcome swiped = DoRead(actor, 2048, false, 5000, false);
  typist.join();
  const bool givenToApplication = swiped.result == 0 && FocusedTextHas(swipe);
  if (swiped.entry != swipe && !givenToApplication) {
    Fail(who, "the swipe " + swipe + " did not come; the Read gave " + std::to_string(swiped.result) + " " +
                  Printable(swiped.entry));
  }
  WaitForReaderThreads();
  slotsLeft_ = CheckQueueSlots(actor, "after the checkpoint's Reads", true);
  ReleaseOthers();
  Finished(actor, "checkpoint", {}, {});
}

}  // namespace torva::stress
