// A whole Read with the keyboard's answer ready: the Read installs the hook,
// starts its reader thread, which fetches the answer's reports and appends
// them to the shared queue, takes the entry and removes the hook. Its floor
// is what no Read can do without on this platform: a thread started with
// CreateThread that hands one semaphore release to the thread that started
// it. Each iteration takes one sample of each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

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

constexpr int kSamples = 3000;

// The answer of an end-marked keyboard: one data report, then the end report.
constexpr unsigned char kDataReport[9] = {0, 0x06, 0x41, 0x42, 0x43, 0, 0, 0, 0};
constexpr unsigned char kEndReport[9] = {0, 0x15, 0, 0, 0, 0, 0, 0, 0};
constexpr int kAnswerLength = 4;

DWORD WINAPI ReleaseOnce(LPVOID semaphore) {
  ReleaseSemaphore(static_cast<HANDLE>(semaphore), 1, nullptr);
  return 0;
}

double ThreadStartAndHandOverSample(HANDLE semaphore) {
  const Clock::time_point start = Clock::now();
  HANDLE thread = CreateThread(nullptr, 0, &ReleaseOnce, semaphore, 0, nullptr);
  if (thread == nullptr) return -1;
  WaitForSingleObject(semaphore, INFINITE);
  const Clock::time_point end = Clock::now();
  CloseHandle(thread);
  return Microseconds(end - start);
}

// Waits until the threads of the last sample have ended and a moment more,
// in which their stacks go back to the C library's cache, so that every
// sample starts a thread from the same state.
void Quiesce(int threads) {
  while (winsim_live_threads() > threads) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The session trace switched on for the next Open, into `directory`.
void SwitchTraceOn(const std::string &directory) {
  const DWORD on = 1;
  winsim_registry_set("SOFTWARE\\opos_common\\torva", "TRACE", REG_DWORD, &on, sizeof on);
  winsim_registry_set("SOFTWARE\\opos_common\\torva", "TRACEDIR", REG_SZ, directory.c_str(),
                      static_cast<unsigned>(directory.size() + 1));
}

void MeasureReadWithAnswerReady(benchmark::State &state, bool traced) {
  winsim_reset();
  const int keyboard = winsim_plug(0x5F9, 0x2031, 9);
  ConnectorInstall install(HookLibrary::Recording);
  if (traced) SwitchTraceOn(install.Directory());
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  if (!install.Loaded() || install.api.Open("TORVA\\5F9\\2031") != 1 || semaphore == nullptr) {
    state.SkipWithError("the connector did not open");
    return;
  }
  Samples read(kSamples);
  Samples floor(kSamples);
  unsigned char buffer[2048];
  const int threadsAtStart = winsim_live_threads();
  for (auto _ : state) {
    winsim_feature_push(keyboard, kDataReport, sizeof kDataReport);
    winsim_feature_push(keyboard, kEndReport, sizeof kEndReport);
    const Clock::time_point start = Clock::now();
    const int received = install.api.Read(buffer, sizeof buffer, 1000);
    const double sample = Microseconds(Clock::now() - start);
    Quiesce(threadsAtStart);
    const double floorSample = ThreadStartAndHandOverSample(semaphore);
    if (received != kAnswerLength || floorSample < 0) {
      state.SkipWithError("Read did not return the answer");
      break;
    }
    Quiesce(threadsAtStart);
    read.Add(sample);
    floor.Add(floorSample);
    state.SetIterationTime(sample / 1e6);
  }
  CloseHandle(semaphore);
  install.api.Close();
  winsim_reset();
  torva::bench::ReportMedianAndP99(state, "us", read, floor);
}

void BM_ReadWithAnswerReady(benchmark::State &state) {
  state.SetLabel(
      "Read with the answer ready: hook, reader thread start, fetch, hand-over"
      " | floor: CreateThread + one semaphore hand-over");
  MeasureReadWithAnswerReady(state, false);
}
BENCHMARK(BM_ReadWithAnswerReady)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);

// The same with the session trace on: the Read's call record and its two
// reports' records made and handed to the trace's writer thread.
void BM_ReadWithAnswerReadyTraced(benchmark::State &state) {
  state.SetLabel(
      "Read with the answer ready, the session trace on"
      " | floor: CreateThread + one semaphore hand-over");
  MeasureReadWithAnswerReady(state, true);
}
BENCHMARK(BM_ReadWithAnswerReadyTraced)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
