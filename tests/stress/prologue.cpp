// The prologue: before the threads start, the edges where the storm once
// found the connector at fault, each driven once on purpose, so that every
// run checks them whatever its seed draws. The session model checks each
// call as in the storm itself.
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
}

}  // namespace torva::stress
