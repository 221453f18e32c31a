// The storm's threads and their choices. Every random value an operation
// uses is drawn before the operation runs, whatever its outcome, so that
// each thread's sequence of choices depends on the seed alone; what the
// choices meet still depends on how the threads interleave.
#include <chrono>
#include <thread>

#include "stress/storm.h"

namespace torva::stress {

Storm::Actor::Actor(std::string actorName, int actorQuota, uint64_t seed)
    : name(std::move(actorName)), quota(actorQuota), random(seed) {}

template <class Body>
void Storm::RunActor(Actor &actor, Body body) {
  for (actor.operation = 0; actor.operation < actor.quota; ++actor.operation) {
    Pace(actor);
    Gate();
    body();
    actor.done.fetch_add(1);
  }
  std::lock_guard<std::mutex> held(gateLock_);
  ++finished_;
  gateChanged_.notify_all();
}

// A thread that is ahead of the slowest one (by its share done) waits a
// little for it, so that every kind of operation is spread over the run.
void Storm::Pace(const Actor &actor) {
  constexpr double kLead = 0.02;
  for (int waited = 0; waited < 50; ++waited) {
    const double mine = static_cast<double>(actor.done.load()) / actor.quota;
    double slowest = 1.0;
    for (const auto &other : actors_) {
      const int done = other->done.load();
      if (other.get() == &actor || done >= other->quota) continue;
      slowest = std::min(slowest, static_cast<double>(done) / other->quota);
    }
    if (mine <= slowest + kLead) return;
    Sleep(2);
  }
}

void Storm::Gate() {
  std::unique_lock<std::mutex> held(gateLock_);
  if (!pauseRequested_) return;
  ++paused_;
  gateChanged_.notify_all();
  gateChanged_.wait(held, [this] { return !pauseRequested_; });
  --paused_;
}

void Storm::Reader(Actor &actor, bool second) {
  RunActor(actor, [&] {
    const uint64_t timeoutPick = actor.Below(100);
    const DWORD shortTimeout = 1 + static_cast<DWORD>(actor.Below(60));
    const DWORD longTimeout = 100 + static_cast<DWORD>(actor.Below(900));
    const uint64_t capacityPick = actor.Below(100);
    const int smallCapacity = static_cast<int>(actor.Below(12));
    const bool twin = actor.Chance(30);
    const DWORD pause = (second ? 30 : 5) + static_cast<DWORD>(actor.Below(second ? 170 : 60));

    DWORD timeout = INFINITE;
    if (timeoutPick < 25) {
      timeout = 0;
    } else if (timeoutPick < 60) {
      timeout = shortTimeout;
    } else if (timeoutPick < 85) {
      timeout = longTimeout;
    }
    int capacity = 2048;
    bool nullBuffer = false;
    if (capacityPick < 7) {
      capacity = smallCapacity;  // most entries are longer: lost, as the contract says
    } else if (capacityPick < 10) {
      nullBuffer = true;  // refused before the hook is installed
      capacity = 16;
    } else if (capacityPick < 12) {
      nullBuffer = true;  // no capacity, so no copy: passes the argument check
      capacity = 0;
    } else if (capacityPick < 14) {
      capacity = -1 - smallCapacity;  // every entry is too long for it
    }
    // Refused (the other reader's Read under way, no session) or empty: a
    // pause before the next, rather than a spin; the second reader always
    // pauses.
    if (DoRead(actor, capacity, nullBuffer, timeout, twin).result <= 0 || second) Sleep(pause);
  });
}

void Storm::Writer(Actor &actor) {
  RunActor(actor, [&] {
    const uint64_t kindPick = actor.Below(100);
    const int replyLength = 8 + static_cast<int>(actor.Below(33));
    const bool twin = actor.Chance(25);
    const DWORD pause = static_cast<DWORD>(actor.Below(30));

    WriteKind kind = WriteKind::Command;
    if (kindPick < 4) {
      kind = WriteKind::NullData;
    } else if (kindPick < 8) {
      kind = WriteKind::NegativeLength;
    } else if (kindPick < 12) {
      kind = WriteKind::ZeroLength;
    }
    DoWrite(actor, kind, replyLength, twin);
    Sleep(pause);
  });
}

void Storm::Misc(Actor &actor) {
  RunActor(actor, [&] {
    const uint64_t pick = actor.Below(100);
    const bool twin = actor.Chance(30);
    const int argument = static_cast<int>(actor.Below(3));
    const DWORD pause = 2 + static_cast<DWORD>(actor.Below(25));

    if (pick < 16) {
      DoInterrupt(actor, 1, twin);
    } else if (pick < 38) {
      DoInterrupt(actor, 0, twin);
    } else if (pick < 41) {
      DoInterrupt(actor, argument == 0 ? -1 : 2, twin);
    } else if (pick < 49) {
      DoRegister(actor, true);
    } else if (pick < 51) {
      DoRegister(actor, false);
    } else if (pick < 58) {
      DoPassThrough(actor, PassThrough::FormatType, argument);
    } else if (pick < 66) {
      DoPassThrough(actor, PassThrough::AttachDevice, argument);
    } else if (pick < 73) {
      DoPassThrough(actor, PassThrough::ResetCapsLock, 0);
    } else if (pick < 80) {
      DoPassThrough(actor, PassThrough::EncryptType, argument);
    } else if (pick < 87) {
      DoOpen(actor, NameKind::Valid, twin);  // beside the lifecycle thread's Open and Close
    } else if (pick < 89) {
      DoOpen(actor, NameKind::Malformed, twin);
    } else if (pick < 90) {
      DoOpen(actor, NameKind::Null, twin);
    } else if (pick < 92) {
      DoClose(actor, twin);  // beside the lifecycle thread's Open and Close
    } else if (pick < 98) {
      // An Interrupt the moment a Read has begun (its hook installed, its
      // reader thread maybe not yet started), if one begins soon: it ends
      // that Read.
      const int arms = hook_.Arms();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (hook_.Arms() == arms && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      DoInterrupt(actor, 1, twin);
    }
    Sleep(pause);
  });
}

void Storm::Lifecycle(Actor &actor) {
  RunActor(actor, [&] {
    const uint64_t pick = actor.Below(100);
    const bool twin = actor.Chance(30);
    const DWORD openPause = 300 + static_cast<DWORD>(actor.Below(1200));  // a session to work in
    const DWORD otherPause = 50 + static_cast<DWORD>(actor.Below(250));

    if (actor.operation % checkpointEvery_ == checkpointEvery_ - 1) {
      Checkpoint(actor);
      return;
    }
    if (pick < 60) {
      DoOpen(actor, NameKind::Valid, twin);
      Sleep(openPause);
      return;
    }
    if (pick < 85) {
      DoClose(actor, twin);
    } else if (pick < 90) {
      DoOpen(actor, NameKind::ZeroId, twin);
    } else if (pick < 95) {
      DoOpen(actor, NameKind::Malformed, twin);
    } else {
      DoOpen(actor, NameKind::Null, twin);
    }
    Sleep(otherPause);
  });
}

void Storm::World(Actor &actor) {
  RunActor(actor, [&] {
    const uint64_t pick = actor.Below(100);
    const uint64_t actionPick = actor.Below(100);
    const bool plugAnother = actor.Chance(50);
    const uint64_t eventPick = actor.Below(7);
    const DWORD away = static_cast<DWORD>(actor.Below(200));
    const DWORD delay = 25 + static_cast<DWORD>(actor.Below(36));
    const DWORD pause = 10 + static_cast<DWORD>(actor.Below(110));

    CallbackAction action = CallbackAction::None;
    if (actionPick < 8) {
      action = CallbackAction::Close;
    } else if (actionPick < 20) {
      action = CallbackAction::Reopen;
    } else if (actionPick < 26) {
      action = CallbackAction::Write;
    } else if (actionPick < 32) {
      action = CallbackAction::Read;
    } else if (actionPick < 36) {
      action = CallbackAction::Interrupt;
    } else if (actionPick < 40) {
      action = CallbackAction::PassThrough;
    } else if (actionPick < 46) {
      action = CallbackAction::Stall;
    }
    const WorldChange keyboard = keyboard_.load() != 0 ? WorldChange::UnplugKeyboard : WorldChange::PlugKeyboard;
    const WorldChange power = suspended_ ? WorldChange::Resume : WorldChange::Suspend;
    if (pick < 8) {
      // The keyboard goes and comes back, or the machine sleeps and wakes:
      // the session is lost and found again.
      ChangeWorld(actor, keyboard, action);
      Sleep(away);
      ChangeWorld(actor,
                  keyboard == WorldChange::PlugKeyboard ? WorldChange::UnplugKeyboard : WorldChange::PlugKeyboard);
    } else if (pick < 10) {
      ChangeWorld(actor, keyboard, action);  // and stays so for a while
    } else if (pick < 15) {
      ChangeWorld(actor, power, action);
      Sleep(away);
      ChangeWorld(actor, power == WorldChange::Resume ? WorldChange::Suspend : WorldChange::Resume);
    } else if (pick < 17) {
      ChangeWorld(actor, power, action);
    } else if (pick < 35) {
      const bool plug = others_.empty() || (others_.size() < 2 && plugAnother);
      ChangeWorld(actor, plug ? WorldChange::PlugOther : WorldChange::UnplugOther);
    } else if (pick < 41) {
      ChangeWorld(actor, plugAnother ? WorldChange::PlugOther : WorldChange::UnplugOther, CallbackAction::None, true);
    } else if (pick < 55) {
      SendIgnoredEvent(actor, static_cast<IgnoredEvent>(eventPick));
    } else if (pick < 60) {
      SetSettleDelay(actor, delay);
    } else if (pick < 66 && keyboard == WorldChange::UnplugKeyboard && !suspended_) {
      // The keyboard unplugged the moment an Open returns, and plugged back:
      // both are heard.
      DoOpen(actor, NameKind::Valid, false);
      ChangeWorld(actor, WorldChange::UnplugKeyboard, action);
      Sleep(away);
      ChangeWorld(actor, WorldChange::PlugKeyboard);
    }
    Sleep(pause);
  });
}

void Storm::Typist(Actor &actor) {
  RunActor(actor, [&] {
    const bool swipe = actor.Chance(75);
    const bool whenArmed = actor.Chance(50);
    const DWORD armedWait = 50 + static_cast<DWORD>(actor.Below(400));
    // Longer than a reader's pause between two tracks, so that two swipes
    // never run together into one.
    const DWORD pause = 80 + static_cast<DWORD>(actor.Below(170));
    if (swipe) {
      // Half the swipes come once a Read (or KBAttachDevice) has armed the
      // hook library, if one does soon; whatever ends that Read meanwhile,
      // the swipe is caught whole.
      if (whenArmed) {
        hook_.ForgetArming();
        hook_.WaitUntilArmed(armedWait);
      }
      TypeSwipe(actor);
    } else {
      TypeCashierText(actor);
    }
    Sleep(pause);
  });
}

}  // namespace torva::stress
