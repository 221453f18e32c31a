/*
 * Builds an append-only table of executable address ranges by walking the loaded libraries, then
 * answers lookups by scanning it. Until LearnPlatformCode has run the table is empty and every
 * lookup is false. Entries never change once published, so readers need only the count.
 */
#include "kernel/platform_code.h"

#include <link.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace winsim {
namespace {

struct CodeRange {
  uintptr_t begin;
  uintptr_t end;
};

// Filled under `learning`, read by signal handlers without a lock: a range
// is written whole before the count that publishes it grows.
constexpr int kMaxRanges = 128;
CodeRange ranges[kMaxRanges];
std::atomic<int> rangeCount{0};
std::mutex learning;

bool IsPlatformLibrary(const char *path) {
  static const char *const kLibraries[] = {"libwinsim", "libc.so",  "libc-",      "libstdc++",  "libgcc_s",
                                           "ld-linux",  "libm.so",  "libpthread", "libdl.",     "libasan",
                                           "libtsan",   "libubsan", "liblsan",    "linux-vdso", "linux-gate"};
  if (path == nullptr || path[0] == '\0') return false;  // the program itself
  for (const char *library : kLibraries) {
    if (std::strstr(path, library) != nullptr) return true;
  }
  return false;
}

// Keeps a repeated walk from adding the same segment twice.
bool Known(uintptr_t begin) {
  const int count = rangeCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    if (ranges[i].begin == begin) return true;
  }
  return false;
}

int AddLibrary(dl_phdr_info *info, size_t, void *) {
  if (!IsPlatformLibrary(info->dlpi_name)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    // The load bias plus the segment's own address: 0x7000 + 0x1000 with p_memsz 0x500 covers
    // 0x8000 up to, not including, 0x8500.
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    // Relaxed is enough, as only the holder of `learning` changes the count.
    const int count = rangeCount.load(std::memory_order_relaxed);
    if (count == kMaxRanges || Known(begin)) continue;
    ranges[count] = CodeRange{begin, begin + segment.p_memsz};
    rangeCount.store(count + 1, std::memory_order_release);
  }
  // Zero continues dl_iterate_phdr; non-zero would end the walk.
  return 0;
}

}  // namespace

void LearnPlatformCode() {
  std::lock_guard<std::mutex> held(learning);
  dl_iterate_phdr(&AddLibrary, nullptr);
}

bool InPlatformCode(uintptr_t address) {
  // Pairs with the release store in AddLibrary, so entries below the count are complete.
  const int count = rangeCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    if (address >= ranges[i].begin && address < ranges[i].end) return true;
  }
  return false;
}

}  // namespace winsim
