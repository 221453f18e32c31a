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

// Growth: the least-squares line over the judged cycles rises faster than
// the slope allowed, and by more than stray growth can make it rise. A
// handle left behind per cycle gives a slope of 1; memory left behind per
// session shows under Wine as the heap committing 64 KiB more every few
// cycles. One stray step of height h (a handle of Wine's own, one more heap
// commit) lifts the line by at most 1.5 h, wherever it falls, so two of them
// stay below 3 h. With 40 judged cycles (a run of 50) that catches 5 KiB or
// more left per cycle; longer runs catch down to the 1 KiB per cycle slope.
constexpr double kHandleSlopeAllowed = 0.25;
constexpr double kHandleStrayRise = 3;
constexpr double kPrivateBytesSlopeAllowed = 1024;
constexpr double kPrivateBytesStrayRise = 3 * 65536;

bool Grows(const Trend &trend, double slopeAllowed, double strayRise) {
  return trend.slope > slopeAllowed && trend.rise > strayRise;
}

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

// The cycles after which a figure went up, so that a long run shows a
// steady leak (evenly spaced) apart from stray growth.
void PrintRises(const std::vector<ResourceSample> &samples, double ResourceSample::*figure, const char *name) {
  constexpr int kListed = 20;
  std::string cycles;
  int rises = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].*figure <= samples[i - 1].*figure) continue;
    if (++rises <= kListed) cycles += " " + std::to_string(i + 1);
  }
  if (rises > kListed) cycles += " ...";
  std::printf("%s rose %d times, after cycles:%s\n", name, rises, rises > 0 ? cycles.c_str() : " none");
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
  std::printf("handles:       first %.0f, last %.0f, slope %+.3f per cycle (allowed %.2f), line rises %+.1f\n",
              handles.first, handles.last, handles.slope, kHandleSlopeAllowed, handles.rise);
  std::printf("private bytes: first %.0f, last %.0f, slope %+.1f per cycle (allowed %.0f), line rises %+.0f\n",
              privateBytes.first, privateBytes.last, privateBytes.slope, kPrivateBytesSlopeAllowed, privateBytes.rise);
  PrintRises(samples, &ResourceSample::handles, "handles");
  PrintRises(samples, &ResourceSample::privateBytes, "private bytes");
  const Trend reported = TrendOf(judged, &ResourceSample::reportedPrivateBytes);
  std::printf("PrivateUsage:  first %.0f, last %.0f, slope %+.1f per cycle (not judged: 0 under Wine)\n",
              reported.first, reported.last, reported.slope);
  const bool flat = !Grows(handles, kHandleSlopeAllowed, kHandleStrayRise) &&
                    !Grows(privateBytes, kPrivateBytesSlopeAllowed, kPrivateBytesStrayRise);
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
