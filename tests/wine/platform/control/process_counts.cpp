#include "control/process_counts.h"

#include <atomic>
#include <cstdint>

#include "control/simulated_bus_link.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/core/last_error_kept.h"
// These two need windows.h before them.
#include <tlhelp32.h>
#include <winternl.h>

namespace torva::wine {
namespace {

constexpr SHORT kPinnedModule = -1;  // the reference count of a module loaded with the program

// Handle values are multiples of 4 from 4 up, and a new handle takes the
// lowest free value, so the open ones lie below the highest one with few
// gaps. The scan goes this many values past the last open handle it found.
constexpr uintptr_t kHandleStep = 4;
constexpr int kValuesPastTheLast = 1024;

int OpenHandleCount() {
  int count = 0;
  int misses = 0;
  for (uintptr_t value = kHandleStep; misses < kValuesPastTheLast; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return count;
}

int Handles() {
  const BusEntries *bus = Bus();
  return OpenHandleCount() + (bus != nullptr ? bus->liveObjects() : 0);
}

int Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 thread;
  thread.dwSize = sizeof thread;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// The loader's record of a module, as far as its reference count.
struct LoaderEntry {
  LIST_ENTRY inLoadOrder;
  LIST_ENTRY inMemoryOrder;
  LIST_ENTRY inInitializationOrder;
  PVOID base;
  PVOID entryPoint;
  ULONG size;
  UNICODE_STRING fullName;
  UNICODE_STRING baseName;
  ULONG flags;
  SHORT referenceCount;
  SHORT tlsIndex;
};

using LoaderLock = LONG(NTAPI *)(ULONG, ULONG *, ULONG_PTR *);
using LoaderUnlock = LONG(NTAPI *)(ULONG, ULONG_PTR);

// Wine's user32 takes a reference on imm32.dll for a thread that first
// touches input or windows, and now and then keeps it after that thread has
// ended (seen as +1 after a storm whose own modules were all released). It is
// the system's module, not one the session loads, so it is not counted.
bool IsInputMethodModule(const UNICODE_STRING &baseName) {
  static const wchar_t kInputMethod[] = L"imm32.dll";
  return baseName.Buffer != nullptr && baseName.Length == (sizeof kInputMethod - sizeof(wchar_t)) &&
         _wcsnicmp(baseName.Buffer, kInputMethod, baseName.Length / sizeof(wchar_t)) == 0;
}

int ModuleReferences() {
  // The list changes while another thread loads a module: walk it under the
  // loader's lock.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto lock = reinterpret_cast<LoaderLock>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  auto unlock =
      reinterpret_cast<LoaderUnlock>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  if (lock == nullptr || unlock == nullptr) return 0;
  ULONG_PTR cookie = 0;
  if (lock(0, nullptr, &cookie) != 0) return 0;
  PROCESS_BASIC_INFORMATION process{};
  if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &process, sizeof process, nullptr) != 0) {
    unlock(0, cookie);
    return 0;
  }
  const PEB_LDR_DATA *loader = process.PebBaseAddress->Ldr;
  const LIST_ENTRY *head = &loader->InMemoryOrderModuleList;
  int references = 0;
  for (const LIST_ENTRY *link = head->Flink; link != head; link = link->Flink) {
    const auto *entry = CONTAINING_RECORD(link, LoaderEntry, inMemoryOrder);
    if (entry->referenceCount != kPinnedModule && !IsInputMethodModule(entry->baseName)) {
      references += entry->referenceCount;
    }
  }
  unlock(0, cookie);
  return references;
}

std::atomic<int> handleBaseline{0};
std::atomic<int> threadBaseline{0};
std::atomic<int> moduleBaseline{0};

}  // namespace

void TakeCountBaselines() {
  handleBaseline = Handles();
  threadBaseline = Threads();
  moduleBaseline = ModuleReferences();
}

}  // namespace torva::wine

extern "C" int winsim_live_handles(void) {
  const winsim::core::LastErrorKept kept;
  return torva::wine::Handles() - torva::wine::handleBaseline;
}
extern "C" int winsim_live_threads(void) {
  const winsim::core::LastErrorKept kept;
  return torva::wine::Threads() - torva::wine::threadBaseline;
}
extern "C" int winsim_loaded_modules(void) {
  const winsim::core::LastErrorKept kept;
  return torva::wine::ModuleReferences() - torva::wine::moduleBaseline;
}
