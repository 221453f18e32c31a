// wine_soak [--cycles N]: Open, Write, Read of the answer, a swipe and
// Close, cycled on the real DLL under Wine (50 cycles unless told), with the
// process's handle count and private bytes sampled after each cycle. Fails
// when either grows over the cycles after the warm-up; prints the figures
// (first, last and slope of each) either way, so a long run can be reported.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keyboard_transaction.h"
#include "resource_samples.h"
#include "support/connector_install.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::test {
namespace {

constexpr int kDefaultCycles = 50;

// The first cycles set up what the process keeps for good (the runtime's
// per-thread records, the heap's first growth, Wine's own objects of a first
// window, hook and SendInput): a fifth of the run, at least 5 cycles, is left
// out of the judgement.
int WarmUpCycles(int cycles) { return cycles / 5 > 5 ? cycles / 5 : 5; }

// Growth allowed, as the slope of the least-squares line over the judged
// cycles. A handle left behind per cycle gives a slope of 1 and a leaked
// thread stack or buffer of a session several KiB; a quarter of a handle
// and 1 KiB per cycle are above what one stray allocation of the heap or of
// Wine's server in the middle of a run makes of the slope.
constexpr double kHandleSlopeAllowed = 0.25;
constexpr double kPrivateBytesSlopeAllowed = 1024.0;

bool ParseCycles(int argc, char **argv, int &cycles) {
  cycles = kDefaultCycles;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 10 || value > 1000000) return false;
      cycles = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return true;
}

// One host transaction; an empty text when every call gave what it should.
std::string Cycle(const ConnectorApi &api) {
  if (api.Open(kKeyboardName) != 1) return "Open failed with last error " + std::to_string(GetLastError());
  std::string failure = WriteAndReadAnswer(api);
  if (failure.empty()) failure = ReadSwipe(api);
  if (api.Close() == 0 && failure.empty()) failure = "Close gave 0";
  return failure;
}

int Run(int cycles) {
  winsim_reset();
  ConnectorInstall install{HookLibrary::Real};
  if (!install.Loaded()) {
    std::fprintf(stderr, "the connector could not be loaded\n");
    return 1;
  }
  if (PlugTaughtKeyboard() == 0) {
    std::fprintf(stderr, "the keyboard could not be plugged\n");
    return 1;
  }
  std::vector<ResourceSample> samples;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const std::string failure = Cycle(install.api);
    if (!failure.empty()) {
      std::fprintf(stderr, "cycle %d: %s\n", cycle, failure.c_str());
      return 1;
    }
    samples.push_back(TakeResourceSample());
  }
  const int warmUp = WarmUpCycles(cycles);
  const std::vector<ResourceSample> judged(samples.begin() + warmUp, samples.end());
  const Trend handles = TrendOf(judged, &ResourceSample::handles);
  const Trend privateBytes = TrendOf(judged, &ResourceSample::privateBytes);
  std::printf("%d cycles, the first %d left out as warm-up\n", cycles, warmUp);
  std::printf("handles:       first %.0f, last %.0f, slope %+.3f per cycle (allowed %.2f)\n", handles.first,
              handles.last, handles.slope, kHandleSlopeAllowed);
  std::printf("private bytes: first %.0f, last %.0f, slope %+.1f per cycle (allowed %.0f)\n", privateBytes.first,
              privateBytes.last, privateBytes.slope, kPrivateBytesSlopeAllowed);
  const Trend reported = TrendOf(judged, &ResourceSample::reportedPrivateBytes);
  std::printf("PrivateUsage:  first %.0f, last %.0f, slope %+.1f per cycle (not judged)\n", reported.first,
              reported.last, reported.slope);
  const bool flat = handles.slope <= kHandleSlopeAllowed && privateBytes.slope <= kPrivateBytesSlopeAllowed;
  if (!flat) std::printf("the process grows with every cycle\n");
  return flat ? 0 : 1;
}

}  // namespace
}  // namespace torva::test

int main(int argc, char **argv) {
  int cycles = 0;
  if (!torva::test::ParseCycles(argc, argv, cycles)) {
    std::fprintf(stderr, "usage: wine_soak [--cycles N], N from 10\n");
    return 2;
  }
  return torva::test::Run(cycles);
}
