// Read's wake-up latency: from the moment a producer appends an entry to the
// shared queue until the Read waiting on another thread returns it, beside
// the same hand-over between two threads with a bare mutex and condition
// variable. Each iteration times one hand-over (manual time); the threads'
// start and the Read's own set-up are outside the timed span.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "torva/queue_abi.h"
#include "winsim/control.h"

namespace {

using Clock = std::chrono::steady_clock;
using torva::test::ConnectorInstall;
using torva::test::HookDouble;
using torva::test::HookLibrary;

// Lets the waiting side get into its wait before the hand-over starts.
constexpr DWORD kSettleMs = 2;

void BM_ReadWakeUp(benchmark::State &state) {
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
  const unsigned char entry[16] = {0x06, 1, 2, 3};

  for (auto _ : state) {
    std::atomic<Clock::rep> appendedAt{0};
    std::thread producer([&] {
      Sleep(kSettleMs);
      appendedAt = Clock::now().time_since_epoch().count();
      torva_queue_append(queue, entry, sizeof entry);
    });
    const int received = install.api.Read(buffer, sizeof buffer, INFINITE);
    const auto returnedAt = Clock::now().time_since_epoch().count();
    producer.join();
    if (received != static_cast<int>(sizeof entry)) {
      state.SkipWithError("Read did not return the entry");
      break;
    }
    state.SetIterationTime(static_cast<double>(returnedAt - appendedAt.load()) * Clock::period::num /
                           Clock::period::den);
  }
  install.api.Close();
}
BENCHMARK(BM_ReadWakeUp)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_MutexConditionVariableWakeUp(benchmark::State &state) {
  std::mutex lock;
  std::condition_variable signalled;
  for (auto _ : state) {
    bool ready = false;
    std::atomic<Clock::rep> appendedAt{0};
    std::thread producer([&] {
      Sleep(kSettleMs);
      std::lock_guard<std::mutex> held(lock);
      appendedAt = Clock::now().time_since_epoch().count();
      ready = true;
      signalled.notify_one();
    });
    {
      std::unique_lock<std::mutex> held(lock);
      signalled.wait(held, [&] { return ready; });
    }
    const auto returnedAt = Clock::now().time_since_epoch().count();
    producer.join();
    state.SetIterationTime(static_cast<double>(returnedAt - appendedAt.load()) * Clock::period::num /
                           Clock::period::den);
  }
}
BENCHMARK(BM_MutexConditionVariableWakeUp)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
