#include "trace/trace_session.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/handle_owners.h"
#include "platform/locks.h"
#include "platform/module_directory.h"
#include "trace/record_buffer.h"
#include "trace/trace_files.h"
#include "trace/trace_setting.h"

namespace torva::trace {
namespace {

constexpr int kFormat = 1;
// How often the writer looks for new records, and how long Close waits for
// its last ones to reach the file.
constexpr DWORD kWriterPollMs = 20;
constexpr DWORD kWriterEndWaitMs = 2000;

#ifdef _WIN32
constexpr const char *kPlatform = "windows";
#else
constexpr const char *kPlatform = "linux";
#endif

// The process's one trace. Producers touch only `active`, `origin` and the
// buffer; the rest belongs to Start and Stop (under `control`) and to the
// writer thread, which gets it whole before it starts.
struct Trace {
  std::atomic<bool> active{false};
  // The performance counter at the trace's start, and its ticks per second.
  // (The C++ runtime's steady clock would bring the toolchain's thread
  // library into the DLL.)
  std::atomic<int64_t> origin{0};
  std::atomic<int64_t> frequency{1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> callbackRegistered{false};
  RecordBuffer buffer;
  Mutex control;
  KernelHandle writer;
  PathChar directory[kPathCapacity] = {};
  char header[256] = {};
  size_t headerLength = 0;
};

// At namespace scope, built before any export can run: a function's own
// static would need the runtime's guarded initialisation, which brings the
// toolchain's thread library into the DLL.
Trace theTrace;

Trace &TheTrace() { return theTrace; }

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void WriteLost(TraceFiles &files, uint64_t lost, const Trace &trace) {
  TraceLine line("lost", NowUs(), ThreadId());
  line.Int("count", static_cast<int64_t>(lost));
  size_t length = 0;
  const char *text = line.Finish(&length);
  files.Append(text, length, trace.header, trace.headerLength);
}

void RunWriter(Trace &trace) {
  TraceFiles files;
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[RecordBuffer::kCapacity]);
  if (!chunk || !files.Open(trace.directory)) {
    trace.active.store(false);
    return;
  }
  files.Append(trace.header, trace.headerLength, trace.header, trace.headerLength);
  for (;;) {
    const bool last = trace.stopping.load();
    uint64_t lost = 0;
    const size_t taken = trace.buffer.Take(chunk.get(), &lost);
    if (taken > 0) files.Append(chunk.get(), taken, trace.header, trace.headerLength);
    if (lost > 0) WriteLost(files, lost, trace);
    if (last) break;
    Sleep(kWriterPollMs);
  }
  files.Close();
}

DWORD WINAPI WriterThreadMain(LPVOID moduleReference) {
  try {
    RunWriter(TheTrace());
  } catch (...) {
    TheTrace().active.store(false);
  }
  if (moduleReference != nullptr) FreeLibraryAndExitThread(static_cast<HMODULE>(moduleReference), 0);
  return 0;
}

void PrepareHeader(Trace &trace) {
  TraceLine line("trace", 0, ThreadId());
  line.Int("format", kFormat)
      .Text("platform", kPlatform)
      .Int("bits", static_cast<int64_t>(sizeof(void *) * 8))
      .Int("callback", trace.callbackRegistered.load() ? 1 : 0);
  size_t length = 0;
  const char *text = line.Finish(&length);
  if (length >= sizeof trace.header) length = 0;
  std::memcpy(trace.header, text, length);
  trace.headerLength = length;
}

// A writer of an earlier trace that did not end in time is still writing:
// no second one is started beside it.
bool EarlierWriterGone(Trace &trace) {
  if (!trace.writer) return true;
  if (WaitForSingleObject(trace.writer.get(), 0) != WAIT_OBJECT_0) return false;
  trace.writer.reset();
  return true;
}

}  // namespace

bool On() { return TheTrace().active.load(std::memory_order_acquire); }

int64_t NowUs() {
  const Trace &trace = TheTrace();
  const int64_t ticks = Counter() - trace.origin.load(std::memory_order_relaxed);
  const int64_t frequency = trace.frequency.load(std::memory_order_relaxed);
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

uint32_t ThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

void Emit(TraceLine &line) {
  size_t length = 0;
  const char *text = line.Finish(&length);
  TheTrace().buffer.Push(text, length);
}

void RememberCallback(bool registered) { TheTrace().callbackRegistered.store(registered); }

void StartAtOpen() {
  Trace &trace = TheTrace();
  std::lock_guard<Mutex> held(trace.control);
  if (trace.active.load() || !EarlierWriterGone(trace)) return;
  const DWORD savedError = GetLastError();
  if (TraceDirectoryIfOn(trace.directory, kPathCapacity) && trace.buffer.Reset()) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    trace.frequency.store(frequency.QuadPart > 0 ? frequency.QuadPart : 1);
    trace.origin.store(Counter());
    trace.stopping.store(false);
    PrepareHeader(trace);
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WriterThreadMain), &self);
    trace.active.store(true, std::memory_order_release);
    trace.writer.reset(CreateThread(nullptr, 0, &WriterThreadMain, self, 0, nullptr));
    if (!trace.writer) {
      trace.active.store(false);
      if (self != nullptr) FreeLibrary(self);
    }
  }
  SetLastError(savedError);
}

void StopAtClose() {
  Trace &trace = TheTrace();
  std::lock_guard<Mutex> held(trace.control);
  if (!trace.writer) return;
  const DWORD savedError = GetLastError();
  if (trace.active.load()) {
    TraceLine line("end", NowUs(), ThreadId());
    Emit(line);
  }
  trace.active.store(false);
  trace.stopping.store(true);
  if (WaitForSingleObject(trace.writer.get(), kWriterEndWaitMs) == WAIT_OBJECT_0) trace.writer.reset();
  SetLastError(savedError);
}

}  // namespace torva::trace
