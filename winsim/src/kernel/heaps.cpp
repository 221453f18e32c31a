// Private heaps: each is an object of the handle table (so it counts as a
// live handle) that remembers its blocks; HeapDestroy frees whatever is left.
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "faults.h"
#include "handles.h"

namespace winsim {
namespace {

class Heap : public Object {
 public:
  ~Heap() override {
    for (void *block : blocks_) std::free(block);
  }
  bool IsKernelHandle() const override { return false; }  // HeapDestroy releases it

  void *Allocate(SIZE_T bytes, bool zeroed) {
    // A request for zero bytes still gets a distinct block, as on Windows.
    const SIZE_T size = bytes == 0 ? 1 : bytes;
    void *block = zeroed ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    blocks_.insert(block);
    return block;
  }

  // False for a block this heap did not give out.
  bool Free(void *block) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (blocks_.erase(block) == 0) return false;
    }
    std::free(block);
    return true;
  }

 private:
  std::mutex lock_;
  std::unordered_set<void *> blocks_;
};

}  // namespace
}  // namespace winsim

using winsim::Heap;

extern "C" HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
  if (winsim::ShouldFail("HeapCreate")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return winsim::InsertHandle(std::make_shared<Heap>());
}

extern "C" LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (winsim::ShouldFail("HeapAlloc")) return nullptr;  // HeapAlloc sets no last error
  std::shared_ptr<Heap> target = winsim::LookupHandleAs<Heap>(heap);
  if (!target) return nullptr;
  return target->Allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

extern "C" BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory) {
  std::shared_ptr<Heap> target = winsim::LookupHandleAs<Heap>(heap);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (memory == nullptr) return TRUE;
  if (!target->Free(memory)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI HeapDestroy(HANDLE heap) {
  if (!winsim::LookupHandleAs<Heap>(heap) || !winsim::RemoveHandle(heap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
