// Heap allocations on the paths the contract keeps allocation-free, with
// every operator new and every HeapAlloc of the process counted by the
// module whose code called it (floor: none):
// - 10,000 Write+Read cycles of the writer, the answer reader and the
//   queue, driven as the exports drive them (a command written, the
//   keyboard's answer fetched, appended as the reader thread appends it and
//   taken as Read takes it), on this program's own copy of the connector's
//   code, with the settle wait left out (it allocates nothing, and 10,000
//   waits of at least 25 ms would take minutes);
// - 10,000 whole Reads through the loaded connector's exports, each with its
//   reader thread, counted in the connector's module.
// What the platform allocates meanwhile (winsim, for each thread it starts)
// is shown apart.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "device/hid_feature_device.h"
#include "figure.h"
#include "platform/win32.h"
#include "queue/reader_thread.h"
#include "support/connector_install.h"
#include "winsim/control.h"
#include "zeroed_queue.h"

namespace {

// Whose code called the allocation: this program's (the connector's parts
// linked into it, and the benchmark loop, which allocates nothing while
// counting), the loaded connector's, the platform's, or anyone else's.
enum Caller { kProgram, kConnector, kPlatform, kOther, kCallers };

struct Counts {
  std::atomic<long> byCaller[kCallers];
  long Of(Caller caller) const { return byCaller[caller].load(); }
  void Clear() {
    for (std::atomic<long> &count : byCaller) count = 0;
  }
};

std::atomic<bool> counting{false};
Counts newCalls;
Counts heapAllocCalls;

const void *ProgramBase() {
  static const void *const base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<const void *>(&ProgramBase), &info) != 0 ? info.dli_fbase : nullptr;
  }();
  return base;
}

Caller CallerAt(const void *address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return kOther;
  if (info.dli_fbase == ProgramBase()) return kProgram;
  if (std::strstr(info.dli_fname, "libtorvaConnector") != nullptr) return kConnector;
  if (std::strstr(info.dli_fname, "libwinsim") != nullptr) return kPlatform;
  return kOther;
}

void Count(Counts &counts, const void *caller) {
  if (counting.load(std::memory_order_relaxed)) counts.byCaller[CallerAt(caller)].fetch_add(1);
}

void *Allocate(std::size_t bytes, const void *caller) {
  Count(newCalls, caller);
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

// Every form of operator new of the process lands here; the deletes match.
void *operator new(std::size_t bytes) {
  if (void *block = Allocate(bytes, __builtin_return_address(0))) return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t bytes) {
  if (void *block = Allocate(bytes, __builtin_return_address(0))) return block;
  throw std::bad_alloc();
}
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
  return Allocate(bytes, __builtin_return_address(0));
}
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept {
  return Allocate(bytes, __builtin_return_address(0));
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

// The platform's HeapAlloc, counted and handed on. The program exports it,
// so the loaded connector's calls reach it before the platform's.
extern "C" __attribute__((visibility("default"))) LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  using HeapAllocFunction = LPVOID(WINAPI *)(HANDLE, DWORD, SIZE_T);
  static const auto platformHeapAlloc = reinterpret_cast<HeapAllocFunction>(dlsym(RTLD_NEXT, "HeapAlloc"));
  Count(heapAllocCalls, __builtin_return_address(0));
  return platformHeapAlloc(heap, flags, bytes);
}

namespace {

using torva::test::ConnectorInstall;
using torva::test::HookLibrary;

constexpr int kCycles = 10000;
constexpr unsigned kProduct = 0x2031;  // end-marked: no pause before the first report
constexpr unsigned char kCommand[] = {0x02, 0x53, 0x03};
constexpr unsigned char kReply[] = {0x06, 0x48, 0x49};

// The device with the settle wait after a write left out.
class DeviceWithoutSettleWait : public torva::HidFeatureDevice {
 public:
  bool Found() {
    if (Search(0x5F9, kProduct) != 1) return false;
    settleDelayMs.store(0);
    return true;
  }
};

// Counts only from the second cycle on: the first one's set-up (a thread's
// first record, a list's first growth) is no cost per cycle.
template <class Cycle>
bool CountedCycles(Cycle cycle) {
  newCalls.Clear();
  heapAllocCalls.Clear();
  for (int index = 0; index < kCycles; ++index) {
    if (index == 1) counting = true;
    if (!cycle()) {
      counting = false;
      return false;
    }
  }
  counting = false;
  return true;
}

void ReportCounts(benchmark::State &state, Caller ours) {
  torva::bench::Report(state, "new", "count", static_cast<double>(newCalls.Of(ours)), 0);
  torva::bench::Report(state, "heapalloc", "count", static_cast<double>(heapAllocCalls.Of(ours)), 0);
  state.counters["platform_new_per_cycle"] = static_cast<double>(newCalls.Of(kPlatform)) / (kCycles - 1);
  state.counters["other_new"] = static_cast<double>(newCalls.Of(kOther));
}

void BM_AllocationsWriterReaderQueue(benchmark::State &state) {
  state.SetLabel(
      "Heap allocations by the writer, the answer reader and the queue in 10,000 Write+Read cycles"
      " | floor: none");
  winsim_reset();
  const int keyboard = winsim_keyboard_plug(0x5F9, kProduct, 9);
  winsim_keyboard_reply(keyboard, kCommand, sizeof kCommand, kReply, sizeof kReply);
  DeviceWithoutSettleWait device;
  torva::bench::ZeroedQueue queue;
  if (!device.Found() || !queue.Usable()) {
    state.SkipWithError("no keyboard or no queue");
    return;
  }
  unsigned char answer[1024];
  const auto cycle = [&] {
    if (device.Write(kCommand, sizeof kCommand) != static_cast<int32_t>(sizeof kCommand)) return false;
    const int32_t length = device.Read(answer, sizeof answer);
    if (length != static_cast<int32_t>(sizeof kReply)) return false;
    if (torva::AppendAnswer(queue.Get(), answer, length) != torva::kReaderAppended) return false;
    if (WaitForSingleObject(queue.Get().semaphore, INFINITE) != WAIT_OBJECT_0) return false;
    const torva::QueuePop popped = queue.Get().TryPop();
    queue.Get().ReleaseSlot(popped.slot);
    return popped.slot != nullptr;
  };
  for (auto _ : state) {
    if (!CountedCycles(cycle)) state.SkipWithError("a cycle failed");
  }
  device.Close();
  winsim_reset();
  ReportCounts(state, kProgram);
}
BENCHMARK(BM_AllocationsWriterReaderQueue)->Iterations(1)->Unit(benchmark::kMillisecond);

// The keyboard's answer, scripted: one data report, then the end report.
constexpr unsigned char kDataReport[9] = {0, 0x06, 0x48, 0x49, 0, 0, 0, 0, 0};
constexpr unsigned char kEndReport[9] = {0, 0x15, 0, 0, 0, 0, 0, 0, 0};

void BM_AllocationsThroughRead(benchmark::State &state) {
  state.SetLabel("Heap allocations by the loaded connector in 10,000 whole Reads through its exports | floor: none");
  winsim_reset();
  const int keyboard = winsim_plug(0x5F9, kProduct, 9);
  ConnectorInstall install(HookLibrary::Recording);
  if (!install.Loaded() || install.api.Open("TORVA\\5F9\\2031") != 1) {
    state.SkipWithError("the connector did not open");
    return;
  }
  unsigned char answer[64];
  const auto cycle = [&] {
    winsim_feature_push(keyboard, kDataReport, sizeof kDataReport);
    winsim_feature_push(keyboard, kEndReport, sizeof kEndReport);
    return install.api.Read(answer, sizeof answer, 1000) == static_cast<int>(sizeof kReply);
  };
  for (auto _ : state) {
    if (!CountedCycles(cycle)) state.SkipWithError("a Read failed");
  }
  install.api.Close();
  winsim_reset();
  ReportCounts(state, kConnector);
}
BENCHMARK(BM_AllocationsThroughRead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
