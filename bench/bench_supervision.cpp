// What keeping a session open costs: the CPU time the process spends over
// 3 s while the session idles (the monitor waiting for notifications, a Read
// waiting without limit), against the same 3 s with one thread blocked on a
// condition variable; and how long Close takes against its 1310 ms floor
// (the drain's wait and the pauses the contract gives Close); and how long a
// quiet Open takes (its monitor started and listening, the keyboard found)
// against one search for the keyboard alone.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/hid_feature_device.h"
#include "figure.h"
#include "support/connector_install.h"
#include "winsim/control.h"

namespace {

using torva::bench::Clock;
using torva::bench::Samples;
using torva::test::ConnectorInstall;
using torva::test::HookLibrary;

constexpr const char *kName = "TORVA\\5F9\\2031";
constexpr auto kIdleSpan = std::chrono::seconds(3);
constexpr double kCloseFloorMs = 1310;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A fresh simulated machine with the keyboard, which answers nothing.
void PlugQuietKeyboard() {
  winsim_reset();
  winsim_plug(0x5F9, 0x2031, 9);
}

double ProcessCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's CPU time over the idle span, the calling thread asleep.
double CpuOverIdleSpan() {
  const double before = ProcessCpuMilliseconds();
  std::this_thread::sleep_for(kIdleSpan);
  return ProcessCpuMilliseconds() - before;
}

double BlockedThreadCpu() {
  std::mutex lock;
  std::condition_variable woken;
  bool done = false;
  std::thread blocked([&] {
    std::unique_lock<std::mutex> held(lock);
    woken.wait(held, [&] { return done; });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // in its wait
  const double cpu = CpuOverIdleSpan();
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  woken.notify_one();
  blocked.join();
  return cpu;
}

// -1 when the session could not be opened.
double IdleSessionCpu() {
  PlugQuietKeyboard();  // the Read waits
  ConnectorInstall install(HookLibrary::Recording);
  if (!install.Loaded() || install.api.Open(kName) != 1) return -1;
  std::thread reader([&] {
    unsigned char buffer[64];
    install.api.Read(buffer, sizeof buffer, INFINITE);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the monitor listens, the Read waits
  const double cpu = CpuOverIdleSpan();
  install.api.Interrupt(1);
  reader.join();
  install.api.Close();
  winsim_reset();
  return cpu;
}

void BM_IdleSessionCpu(benchmark::State &state) {
  state.SetLabel(
      "CPU time of an idle open session over 3 s (monitor waiting, a Read waiting INFINITE)"
      " | floor: a thread blocked on a condition variable");
  for (auto _ : state) {
    const double floor = BlockedThreadCpu();
    const double session = IdleSessionCpu();
    if (session < 0) {
      state.SkipWithError("the connector did not open");
      return;
    }
    state.SetIterationTime(session / 1e3);
    torva::bench::Report(state, "cpu", "ms", session, floor);
  }
}
BENCHMARK(BM_IdleSessionCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Close(benchmark::State &state) {
  state.SetLabel("Close of an open session, wall time | floor: the monitor's stop, 1310 ms of waits");
  PlugQuietKeyboard();
  ConnectorInstall install(HookLibrary::Recording);
  Samples closes(8);
  for (auto _ : state) {
    if (install.api.Open(kName) != 1) {
      state.SkipWithError("the connector did not open");
      return;
    }
    const Clock::time_point start = Clock::now();
    install.api.Close();
    const double milliseconds = MillisecondsSince(start);
    closes.Add(milliseconds);
    state.SetIterationTime(milliseconds / 1e3);
  }
  winsim_reset();
  torva::bench::Report(state, "median", "ms", closes.Median(), kCloseFloorMs);
}
BENCHMARK(BM_Close)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State &state) {
  state.SetLabel("Open of a present keyboard, wall time | floor: one search for the keyboard");
  PlugQuietKeyboard();
  ConnectorInstall install(HookLibrary::Recording);
  Samples opens(8);
  Samples searches(8);
  for (auto _ : state) {
    torva::HidFeatureDevice device;
    Clock::time_point start = Clock::now();
    const int32_t found = device.Search(0x5F9, 0x2031);
    searches.Add(MillisecondsSince(start));
    device.Close();
    start = Clock::now();
    const int opened = install.api.Open(kName);
    const double milliseconds = MillisecondsSince(start);
    if (found != 1 || opened != 1) {
      state.SkipWithError("the keyboard was not found");
      return;
    }
    opens.Add(milliseconds);
    state.SetIterationTime(milliseconds / 1e3);
    install.api.Close();
  }
  winsim_reset();
  torva::bench::Report(state, "median", "ms", opens.Median(), searches.Median());
}
BENCHMARK(BM_Open)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
