// The prologue: before the threads start, the edges where the storm once
// found the connector at fault, each driven once on purpose, so that every
// run checks them whatever its seed draws. The session model checks each
// call as in the storm itself.
#include <string>
#include <thread>

#include "stress/storm.h"

namespace torva::stress {

void Storm::Prologue(Actor &actor) {
  // The host closes and reopens the session from the callback of a
  // suspend: the keyboard is still there, so the new session is attached
  // and must keep its hook library and interrupt event.
  ChangeWorld(actor, WorldChange::Suspend, CallbackAction::Reopen);
  DoInterrupt(actor, 0, false);
  DoPassThrough(actor, PassThrough::FormatType, 0);
  DoRead(actor, 2048, false, 0, false);
  ChangeWorld(actor, WorldChange::Resume);
  DoRegister(actor, true);

  // The keyboard unplugged the moment Open returns: the loss is heard, and
  // so is the return, after which the session works.
  DoClose(actor, false);
  DoRegister(actor, true);
  DoOpen(actor, NameKind::Valid, false);
  ChangeWorld(actor, WorldChange::UnplugKeyboard);
  ChangeWorld(actor, WorldChange::PlugKeyboard);
  DoInterrupt(actor, 0, false);
  DoRead(actor, 2048, false, 0, false);

  // An Interrupt the moment a Read has installed the hook, before the Read
  // reaches its wait: it ends that Read, which waits without limit.
  hook_.ForgetArming();
  Actor &interrupter = *actors_[3];  // misc, whose thread has not started yet
  std::thread interrupting([&] {
    if (hook_.WaitUntilArmed(10000)) DoInterrupt(interrupter, 1, false);
  });
  const Outcome read = DoRead(actor, 2048, false, INFINITE, false);
  interrupting.join();
  if (read.result != TORVA_INTERRUPTED) {
    Fail(actor.name, "a Read interrupted as it began returned " + std::to_string(read.result));
  }
}

}  // namespace torva::stress
