// What supervising the keyboard costs: the CPU time an open, idle session
// takes (the monitor waiting for notifications, a Read waiting without
// limit) beside the same process with no session; how long Close takes
// against its 1310 ms floor; and how soon the host hears of an unplug and
// of the keyboard's return.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/connector_install.h"
#include "winsim/control.h"

namespace {

using Clock = std::chrono::steady_clock;
using torva::test::ConnectorInstall;
using torva::test::HookLibrary;

constexpr const char *kName = "TORVA\\5F9\\2031";

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the process spends over 3 s of wall time, with or without an
// open session that idles with a Read waiting.
void BM_IdleCpu(benchmark::State &state) {
  const bool withSession = state.range(0) != 0;
  winsim_reset();
  winsim_plug(0x5F9, 0x2031, 9);
  ConnectorInstall install(HookLibrary::Recording);
  if (withSession && (!install.Loaded() || install.api.Open(kName) != 1)) {
    state.SkipWithError("the connector did not open");
    return;
  }
  std::thread reader;
  if (withSession) {
    reader = std::thread([&] {
      unsigned char buffer[64];
      install.api.Read(buffer, sizeof buffer, INFINITE);
    });
  }
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    Sleep(3000);
    state.SetIterationTime(ProcessCpuSeconds() - before);
  }
  if (withSession) {
    install.api.Interrupt(1);
    reader.join();
    install.api.Close();
  }
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Close of an open session, wall time.
void BM_Close(benchmark::State &state) {
  winsim_reset();
  winsim_plug(0x5F9, 0x2031, 9);
  ConnectorInstall install(HookLibrary::Recording);
  for (auto _ : state) {
    state.PauseTiming();
    if (install.api.Open(kName) != 1) {
      state.SkipWithError("the connector did not open");
      return;
    }
    state.ResumeTiming();
    install.api.Close();
  }
}
BENCHMARK(BM_Close)->Iterations(3)->Unit(benchmark::kMillisecond);

std::atomic<int> lastState{-1};
std::atomic<Clock::rep> heardAt{0};

int Callback(int state, int) {
  heardAt = Clock::now().time_since_epoch().count();
  lastState = state;
  return 0;
}

// From winsim_unplug (arg 0) or winsim_plug (arg 1) to the host's callback.
void BM_TimeToCallback(benchmark::State &state) {
  const int wanted = static_cast<int>(state.range(0));
  winsim_reset();
  int keyboard = winsim_plug(0x5F9, 0x2031, 9);
  ConnectorInstall install(HookLibrary::Recording);
  install.api.Register(&Callback);
  if (install.api.Open(kName) != 1) {
    state.SkipWithError("the connector did not open");
    return;
  }
  Sleep(200);  // the monitor is listening
  for (auto _ : state) {
    if (wanted == 1) {
      winsim_unplug(keyboard);  // untimed: the loss first
      while (lastState != 0) Sleep(1);
    }
    lastState = -1;
    const auto start = Clock::now();
    if (wanted == 0) {
      winsim_unplug(keyboard);
    } else {
      keyboard = winsim_plug(0x5F9, 0x2031, 9);
    }
    while (lastState != wanted) std::this_thread::yield();
    const auto heard = Clock::time_point(Clock::duration(heardAt.load()));
    state.SetIterationTime(std::chrono::duration<double>(heard - start).count());
    if (wanted == 0) keyboard = winsim_plug(0x5F9, 0x2031, 9);  // untimed: back again
    while (wanted == 0 && lastState != 1) Sleep(1);
  }
  install.api.Close();
}
BENCHMARK(BM_TimeToCallback)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
