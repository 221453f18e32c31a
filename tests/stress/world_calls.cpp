// What the simulator does to the session's world, and the attach callback
// that hears of it. Each change the monitor acts on is a transition of the
// session model; the events it ignores are not, so the calls beside them
// are checked as strictly as in a quiet moment. The callbacks a change
// causes are counted and, where the model is sure, compared with what it
// expects.
#include "stress/storm.h"
#include "winsim/control.h"

namespace torva::stress {
namespace {

constexpr unsigned kOtherVendor = 0x046D;
constexpr unsigned kOtherProduct = 0xC077;
constexpr unsigned kOtherReportLength = 5;
constexpr unsigned kInterfaceRecord = 5;  // DBT_DEVTYP_DEVICEINTERFACE

const char *ChangeName(WorldChange change, bool ghost) {
  switch (change) {
    case WorldChange::UnplugKeyboard:
      return "unplug the keyboard";
    case WorldChange::PlugKeyboard:
      return "plug the keyboard";
    case WorldChange::Suspend:
      return "suspend";
    case WorldChange::Resume:
      return "resume";
    case WorldChange::PlugOther:
      return ghost ? "arrival of an interface not on the bus" : "plug another HID device";
    case WorldChange::UnplugOther:
      return ghost ? "removal of an interface not on the bus" : "unplug another HID device";
  }
  return "?";
}

const char *const kCallbackActions[] = {"",
                                        ", Close in the callback",
                                        ", Close and Open in the callback",
                                        ", Write in the callback",
                                        ", Read in the callback",
                                        ", Interrupt in the callback",
                                        ", KBFormatType in the callback",
                                        ", a long callback"};
// Longer than the grace a Close gives the monitor before it asks the window
// to go (1000 ms): a Close meanwhile has to wait for the callback to return.
constexpr DWORD kLongCallbackMs = 1400;

}  // namespace

void Storm::ChangeWorld(Actor &actor, WorldChange change, CallbackAction action, bool ghost) {
  const std::string what = std::string(ChangeName(change, ghost)) + kCallbackActions[static_cast<int>(action)];
  Starting(actor, what);
  const int lossesBefore = losses_.load();
  const int returnsBefore = returns_.load();
  callbackLifecycle_.store(0);
  callbackLeft_.store(0);
  callbackRegistrations_.store(-1);
  callbackAction_.store(static_cast<int>(action));
  bool pluggedAfter = keyboard_.load() != 0;
  if (change == WorldChange::UnplugKeyboard) pluggedAfter = false;
  if (change == WorldChange::PlugKeyboard) pluggedAfter = true;
  const States callbackMayLeave = action == CallbackAction::Close    ? kClosed
                                  : action == CallbackAction::Reopen ? kClosed | kAttached
                                                                     : 0;
  const Transition transition = model_.BeginWorld(change, pluggedAfter, callbackMayLeave);
  worldChangesUnderWay_.fetch_add(1);
  const Micros start = Now();
  bool done = true;
  switch (change) {
    case WorldChange::UnplugKeyboard:
      // keyboard_ goes to 0 first, so that no writer teaches a keyboard that
      // is on its way out and expects its answer.
      done = winsim_unplug(keyboard_.exchange(0)) == 1;
      break;
    case WorldChange::PlugKeyboard: {
      const int keyboard = winsim_keyboard_plug(kKeyboardVendor, kKeyboardProduct, kKeyboardReportLength);
      done = keyboard > 0;
      keyboard_.store(keyboard);
      keyboards_.push_back(keyboard);
      break;
    }
    case WorldChange::Suspend:
      done = winsim_suspend() == 1;
      suspended_ = true;
      break;
    case WorldChange::Resume:
      done = winsim_resume() == 1;
      suspended_ = false;
      break;
    case WorldChange::PlugOther:
      if (ghost) {
        done = winsim_device_event(DBT_DEVICEARRIVAL, kInterfaceRecord) == 1;
      } else {
        const int other =
            winsim_plug(kOtherVendor, kOtherProduct + static_cast<unsigned>(others_.size()), kOtherReportLength);
        done = other > 0;
        if (done) others_.push_back(other);
      }
      break;
    case WorldChange::UnplugOther:
      if (ghost) {
        done = winsim_device_event(DBT_DEVICEREMOVECOMPLETE, kInterfaceRecord) == 1;
      } else if (!others_.empty()) {
        done = winsim_unplug(others_.back()) == 1;
        others_.pop_back();
      }
      break;
  }
  const Micros end = Now();
  worldChangesUnderWay_.fetch_sub(1);
  callbackAction_.store(static_cast<int>(CallbackAction::None));
  const bool keyboardPlugged = keyboard_.load() != 0;
  const ExpectedCallbacks expected = model_.EndWorld(transition, change, keyboardPlugged, callbackLifecycle_.load(),
                                                     static_cast<States>(callbackLeft_.load()));
  // An Open in the callback started a monitor; it is known to listen once
  // it has registered.
  if (callbackRegistrations_.load() >= 0) {
    WaitUntilMonitorListens(actor, callbackRegistrations_.load(), callbackGeneration_.load());
  }

  // A loss drains the queue and takes the keyboard's answer with it; so does
  // a removal that makes the connector find its keyboard gone.
  if (change == WorldChange::UnplugKeyboard || change == WorldChange::Suspend ||
      (change == WorldChange::UnplugOther && !keyboardPlugged)) {
    ledger_.Teardown(start, end);
  }
  if (change == WorldChange::UnplugOther) ledger_.OtherDeviceRemoved(start, end);

  const std::string who = actor.name + " #" + std::to_string(actor.operation);
  if (!done) Fail(who, "the simulator refused to " + what);
  const int losses = losses_.load() - lossesBefore;
  const int returns = returns_.load() - returnsBefore;
  if (expected.sure) {
    callbacksChecked_.fetch_add(1);
    if (losses != expected.losses || returns != expected.returns) {
      Fail(who, what + ": the attach callback told of " + std::to_string(losses) + " losses and " +
                    std::to_string(returns) + " returns; expected " + std::to_string(expected.losses) + " and " +
                    std::to_string(expected.returns) + "; the session now: " + model_.Describe());
    }
  }
  Outcome outcome;
  outcome.result = losses * 10 + returns;
  Finished(actor, what, outcome, {});
}

void Storm::OnAttachCallback(int state, int arg) {
  const std::string who = "monitor (attach callback)";
  if (arg != 0 || (state != TORVA_DEVICE_LOST && state != TORVA_DEVICE_BACK)) {
    Fail(who, "called with state " + std::to_string(state) + " and arg " + std::to_string(arg));
  }
  if (worldChangesUnderWay_.load() == 0) Fail(who, "called while the simulator changed nothing");
  (state == TORVA_DEVICE_LOST ? losses_ : returns_).fetch_add(1);

  // What the host does in there, as a host may: end the session, start it
  // anew, or talk to the keyboard.
  const auto action = static_cast<CallbackAction>(callbackAction_.exchange(static_cast<int>(CallbackAction::None)));
  Actor &actor = *callback_;
  ++actor.operation;
  const auto busy = [](const Outcome &outcome) { return outcome.result == 0 && outcome.lastError == TORVA_ERROR_BUSY; };
  switch (action) {
    case CallbackAction::None:
      break;
    case CallbackAction::Close:
    case CallbackAction::Reopen: {
      callbackLifecycle_.fetch_add(1);
      if (busy(DoClose(actor, false))) break;  // another thread's Open or Close runs
      callbackLeft_.store(kClosed);
      if (action == CallbackAction::Close) break;
      callbackLifecycle_.fetch_add(1);
      const int registrationsBefore = winsim_device_notifications_made();
      const Outcome opened = DoOpen(actor, NameKind::Valid, false);
      callbackGeneration_.store(model_.LifecycleGeneration());
      if (opened.result == 1) callbackLeft_.store(kAttached);
      if (opened.result == 1 || opened.lastError == TORVA_ERROR_DEVICE_NOT_CONNECTED) {
        callbackRegistrations_.store(registrationsBefore);
      }
      break;
    }
    case CallbackAction::Write:
      DoWrite(actor, WriteKind::Command, 16, false);
      break;
    case CallbackAction::Read:
      DoRead(actor, 2048, false, 20, false);
      break;
    case CallbackAction::Interrupt:
      DoInterrupt(actor, 1, false);
      break;
    case CallbackAction::PassThrough:
      DoPassThrough(actor, PassThrough::FormatType, 0);
      break;
    case CallbackAction::Stall:
      Starting(actor, "a long callback");
      Sleep(kLongCallbackMs);
      Finished(actor, "a long callback", {}, {});
      break;
  }
}

void Storm::SendIgnoredEvent(Actor &actor, IgnoredEvent event) {
  static const char *const kNames[] = {
      "device nodes changed",         "configuration changed", "a volume arrives",         "a port goes",
      "query to remove an interface", "power status changed",  "resume for the user alone"};
  const std::string what = kNames[static_cast<int>(event)];
  Starting(actor, what);
  int done = 0;
  switch (event) {
    case IgnoredEvent::NodesChanged:
      done = winsim_device_event(0x0007, 0);  // DBT_DEVNODES_CHANGED
      break;
    case IgnoredEvent::ConfigChanged:
      done = winsim_device_event(0x0018, 0);  // DBT_CONFIGCHANGED
      break;
    case IgnoredEvent::VolumeArrival:
      done = winsim_device_event(DBT_DEVICEARRIVAL, 2);  // DBT_DEVTYP_VOLUME
      break;
    case IgnoredEvent::PortRemoval:
      done = winsim_device_event(DBT_DEVICEREMOVECOMPLETE, 3);  // DBT_DEVTYP_PORT
      break;
    case IgnoredEvent::QueryRemove:
      done = winsim_device_event(0x8001, kInterfaceRecord);  // DBT_DEVICEQUERYREMOVE
      break;
    case IgnoredEvent::PowerStatus:
      done = winsim_power_event(0x000A);  // PBT_APMPOWERSTATUSCHANGE
      break;
    case IgnoredEvent::ResumeSuspendAlone:
      done = winsim_power_event(0x0007);  // PBT_APMRESUMESUSPEND without the automatic resume before it
      break;
  }
  if (done != 1) Fail(actor.name + " #" + std::to_string(actor.operation), "the simulator refused: " + what);
  Finished(actor, what, {}, {});
}

void Storm::SetSettleDelay(Actor &actor, DWORD milliseconds) {
  const std::string what = "DELAY " + std::to_string(milliseconds) + " ms";
  Starting(actor, what);
  winsim_registry_set("SOFTWARE\\opos_common\\torva", "DELAY", 4 /* REG_DWORD */, &milliseconds, sizeof milliseconds);
  Finished(actor, what, {}, {});
}

void Storm::TypeSwipe(Actor &actor) {
  const std::string text = ledger_.SwipeText(nextTyping_.fetch_add(1));
  Starting(actor, "swipe " + text);
  const size_t typed = ledger_.Typing(true, text, Now());
  if (winsim_type_keys((text + "\n").c_str()) != 1) Fail(actor.name, "the simulator refused to type " + text);
  ledger_.TypedUntil(typed, Now());
  Finished(actor, "swipe " + text, {}, {});
}

void Storm::TypeCashierText(Actor &actor) {
  const std::string text = ledger_.CashierText(nextTyping_.fetch_add(1));
  Starting(actor, "cashier types " + text);
  const size_t typed = ledger_.Typing(false, text, Now());
  WinsimTyping typing{};
  typing.keyIntervalMs = 1;
  if (winsim_type_keys_with((text + "\n").c_str(), &typing) != 1)
    Fail(actor.name, "the simulator refused to type " + text);
  ledger_.TypedUntil(typed, Now());
  Finished(actor, "cashier types " + text, {}, {});
}

}  // namespace torva::stress
