/*
 * Runs the registered reset routines and gives C callers the reset and the failure injection.
 */
#include "machine.h"

#include "faults.h"
#include "observer_list.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// Built on first use, so a static registrar may add to it before this file's own statics are
// initialised.
ObserverList<ResetRoutine> &Resets() {
  static auto *resets = new ObserverList<ResetRoutine>;  // outlives every static destructor
  return *resets;
}

}  // namespace

bool RegisterReset(ResetRoutine routine) {
  Resets().Add(routine);
  return true;
}

void ResetMachine() {
  Resets().CallAll();
  ClearFailures();
}

}  // namespace winsim

extern "C" int winsim_reset(void) {
  winsim::ResetMachine();
  return 1;
}

extern "C" int winsim_fail_nth(const char *function, int nth) { return winsim::ArmNthFailure(function, nth) ? 1 : 0; }

extern "C" const char *winsim_injectable_function(int index) { return winsim::InjectableFunction(index); }
