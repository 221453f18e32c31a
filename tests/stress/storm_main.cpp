// The seeded race storm on the Linux build over winsim:
//
//   stress_storm [--seed N] [--ops N] [--trace]
//
// --seed picks every thread's choices (default: from the clock, printed),
// --ops the number of operations shared among the threads (default 400),
// --trace prints every operation. A failing run prints its seed and the
// command that replays it; the exit status is 0 only when every check held
// and nothing was left behind: no handle, platform thread, module reference
// or queue slot.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stress/storm.h"
#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/product_hook.h"
#include "winsim/control.h"

namespace {

using torva::stress::StormOptions;

bool ParseNumber(const char *text, uint64_t &value) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

bool ParseOptions(int argc, char **argv, StormOptions &options) {
  options.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    uint64_t value = 0;
    if (option == "--trace") {
      options.trace = true;
    } else if (option == "--seed" && i + 1 < argc && ParseNumber(argv[i + 1], value)) {
      options.seed = value;
      ++i;
    } else if (option == "--ops" && i + 1 < argc && ParseNumber(argv[i + 1], value) && value >= 1 && value <= 1000000) {
      options.operations = static_cast<int>(value);
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  StormOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: stress_storm [--seed N] [--ops N] [--trace]\n");
    return 2;
  }
  winsim_reset();
  const int handles = winsim_live_handles();
  const int threads = winsim_live_threads();
  const int modules = winsim_loaded_modules();

  bool passed = false;
  int slotsLeft = 0;
  {
    torva::test::ConnectorInstall install(torva::test::HookLibrary::Recording);
    torva::test::HookDouble hookDouble(install);
    if (!install.Loaded() || !hookDouble.Loaded()) {
      std::fprintf(stderr, "storm: the connector or the hook library double could not be loaded\n");
      return 1;
    }
    torva::test::ProductHook product(hookDouble.Control());
    if (!product.Ready()) {
      std::fprintf(stderr, "storm: TorvaKeyHook could not be loaded behind the double\n");
      return 1;
    }
    torva::stress::Storm storm(options, install.api, product);
    storm.Run();
    install.Unload();  // right after Close, as a host may, while a reader thread still runs
    passed = storm.Settle(threads);
    slotsLeft = storm.SlotsLeft();
  }
  const int handlesLeft = winsim_live_handles() - handles;
  const int threadsLeft = winsim_live_threads() - threads;
  const int modulesLeft = winsim_loaded_modules() - modules;
  std::printf("storm: leaks: %d handles, %d threads, %d modules, %d queue slots\n", handlesLeft, threadsLeft,
              modulesLeft, slotsLeft);
  passed = passed && handlesLeft == 0 && threadsLeft == 0 && modulesLeft == 0 && slotsLeft == 0;
  std::printf("storm: %s (seed %" PRIu64 ")\n", passed ? "PASS" : "FAIL", options.seed);
  winsim_reset();
  return passed ? 0 : 1;
}
