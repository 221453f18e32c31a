#include "machine.h"

#include <mutex>
#include <vector>

#include "faults.h"
#include "winsim/control.h"

namespace winsim {
namespace {

struct Resets {
  std::mutex lock;
  std::vector<ResetRoutine> routines;
};

Resets &State() {
  static Resets *resets = new Resets;
  return *resets;
}

}  // namespace

bool RegisterReset(ResetRoutine routine) {
  Resets &resets = State();
  std::lock_guard<std::mutex> guard(resets.lock);
  resets.routines.push_back(routine);
  return true;
}

void ResetMachine() {
  std::vector<ResetRoutine> routines;
  {
    Resets &resets = State();
    std::lock_guard<std::mutex> guard(resets.lock);
    routines = resets.routines;
  }
  for (ResetRoutine routine : routines) routine();
  ClearFailures();
}

}  // namespace winsim

extern "C" int winsim_reset(void) {
  winsim::ResetMachine();
  return 1;
}

extern "C" int winsim_fail(const char *function, int count) { return winsim::ArmFailures(function, count) ? 1 : 0; }
