// The settle delay's error: how far the writer's wait for 25 ms lasts beyond
// them, alone and as the end of a whole Write of one feature report with the
// registry's DELAY at 25 ms, beside how far the platform's own timed wait,
// Sleep(25), lasts beyond them. Every sample is measured the same way, from
// the call to its return; each iteration takes one of each kind.
#include <benchmark/benchmark.h>

#include "config/registry_settings.h"
#include "device/settle_wait.h"
#include "figure.h"
#include "platform/win32.h"
#include "support/connector_install.h"
#include "winsim/control.h"

namespace {

using torva::bench::Clock;
using torva::bench::Microseconds;
using torva::bench::Samples;
using torva::test::ConnectorInstall;
using torva::test::HookLibrary;

constexpr DWORD kDelayMs = 25;
constexpr double kDelayUs = kDelayMs * 1000.0;
constexpr int kSamples = 200;

// Eight bytes: one report of the keyboard's nine (the report ID and eight).
constexpr unsigned char kCommand[8] = {0x02, 0x53, 0x03};

double SettleWaitErrorSample() {
  const Clock::time_point start = Clock::now();
  torva::WaitSettleDelay(kDelayMs);
  return Microseconds(Clock::now() - start) - kDelayUs;
}

double SleepErrorSample() {
  const Clock::time_point start = Clock::now();
  Sleep(kDelayMs);
  return Microseconds(Clock::now() - start) - kDelayUs;
}

void BM_SettleWaitError(benchmark::State &state) {
  state.SetLabel("Settle-delay error: the wait for 25 ms, beyond 25 ms | floor: Sleep(25) beyond 25 ms");
  Samples wait(kSamples);
  Samples floor(kSamples);
  for (auto _ : state) {
    const double sample = SettleWaitErrorSample();
    wait.Add(sample);
    floor.Add(SleepErrorSample());
    state.SetIterationTime((kDelayUs + sample) / 1e6);
  }
  torva::bench::ReportMedianAndP99(state, "us", wait, floor);
}
BENCHMARK(BM_SettleWaitError)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMillisecond);

void BM_WriteSettleError(benchmark::State &state) {
  state.SetLabel(
      "Settle-delay error: a Write of one report with DELAY 25, beyond 25 ms"
      " | floor: Sleep(25) beyond 25 ms");
  winsim_reset();
  winsim_plug(0x5F9, 0x2031, 9);
  const DWORD delayMs = kDelayMs;
  if (winsim_registry_set(torva::kSettleDelaySubkey, torva::kSettleDelayValueName, REG_DWORD, &delayMs,
                          sizeof delayMs) != 1) {
    state.SkipWithError("DELAY could not be set");
    return;
  }
  ConnectorInstall install(HookLibrary::Recording);
  if (!install.Loaded() || install.api.Open("TORVA\\5F9\\2031") != 1) {
    state.SkipWithError("the connector did not open");
    return;
  }
  Samples write(kSamples);
  Samples floor(kSamples);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int written = install.api.Write(kCommand, sizeof kCommand, 0);
    const double sample = Microseconds(Clock::now() - start) - kDelayUs;
    if (written != static_cast<int>(sizeof kCommand)) {
      state.SkipWithError("Write did not send the command");
      break;
    }
    write.Add(sample);
    floor.Add(SleepErrorSample());
    state.SetIterationTime((kDelayUs + sample) / 1e6);
  }
  install.api.Close();
  winsim_reset();
  torva::bench::ReportMedianAndP99(state, "us", write, floor);
}
BENCHMARK(BM_WriteSettleError)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMillisecond);

}  // namespace
