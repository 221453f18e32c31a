// Read's wake-up: from the moment a producer appends an entry to the shared
// queue until the Read waiting on another thread returns it, beside the same
// hand-over between two threads through a bare mutex and condition variable.
// Each iteration takes one sample of each; the producer's start and the
// Read's own set-up are outside the timed span.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "figure.h"
#include "support/connector_install.h"
#include "support/hook_double.h"
#include "torva/queue_abi.h"
#include "winsim/control.h"

namespace {

using torva::bench::Clock;
using torva::bench::Microseconds;
using torva::bench::Samples;
using torva::test::ConnectorInstall;
using torva::test::HookDouble;
using torva::test::HookLibrary;

// Lets the waiting side get into its wait before the hand-over starts.
constexpr DWORD kSettleMs = 2;
constexpr int kSamples = 500;

// One entry appended while a Read waits without limit.
double ReadWakeUpSample(ConnectorInstall &install, TorvaSharedQueue *queue) {
  static const unsigned char entry[16] = {0x06, 1, 2, 3};
  std::atomic<Clock::time_point> appendedAt{};
  std::thread producer([&] {
    Sleep(kSettleMs);
    appendedAt = Clock::now();
    torva_queue_append(queue, entry, sizeof entry);
  });
  unsigned char buffer[2048];
  const int received = install.api.Read(buffer, sizeof buffer, INFINITE);
  const Clock::time_point returnedAt = Clock::now();
  producer.join();
  return received == static_cast<int>(sizeof entry) ? Microseconds(returnedAt - appendedAt.load()) : -1;
}

// The floor: a flag set under a mutex and announced by a condition variable.
double MutexConditionVariableSample() {
  std::mutex lock;
  std::condition_variable signalled;
  bool ready = false;
  Clock::time_point appendedAt;
  std::thread producer([&] {
    Sleep(kSettleMs);
    std::lock_guard<std::mutex> held(lock);
    appendedAt = Clock::now();
    ready = true;
    signalled.notify_one();
  });
  Clock::time_point returnedAt;
  {
    std::unique_lock<std::mutex> held(lock);
    signalled.wait(held, [&] { return ready; });
    returnedAt = Clock::now();
  }
  producer.join();
  return Microseconds(returnedAt - appendedAt);
}

void BM_ReadWakeUp(benchmark::State &state) {
  state.SetLabel("Read wake-up: entry appended to Read returned | floor: mutex + condition-variable hand-over");
  winsim_reset();
  winsim_plug(0x5F9, 0x2031, 9);  // answers nothing: only the appended entries arrive
  ConnectorInstall install(HookLibrary::Recording);
  if (!install.Loaded() || install.api.Open("TORVA\\5F9\\2031") != 1) {
    state.SkipWithError("the connector did not open");
    return;
  }
  HookDouble hook(install);
  unsigned char buffer[2048];
  install.api.Read(buffer, sizeof buffer, 0);  // hands the queue's address to the double
  auto *queue = static_cast<TorvaSharedQueue *>(hook.Control().lastQueue.load());

  Samples read(kSamples);
  Samples floor(kSamples);
  for (auto _ : state) {
    const double sample = ReadWakeUpSample(install, queue);
    if (sample < 0) {
      state.SkipWithError("Read did not return the entry");
      break;
    }
    read.Add(sample);
    floor.Add(MutexConditionVariableSample());
    state.SetIterationTime(sample / 1e6);
  }
  install.api.Close();
  winsim_reset();
  torva::bench::ReportMedianAndP99(state, "us", read, floor);
}
BENCHMARK(BM_ReadWakeUp)->UseManualTime()->Iterations(kSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
