#include "hook_library.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/proc_address.h"
#include "support/scratch_directory.h"

namespace torva::test {

LoadedHookLibrary::LoadedHookLibrary() {
  module_ = LoadLibraryA((BuildDirectory() + "TorvaKeyHook.dll").c_str());
  if (module_ == nullptr) return;
  bool all = true;
  auto resolve = [&](auto &function, const char *name) {
    function = LookupProc<std::remove_reference_t<decltype(function)>>(module_, name);
    all = all && function != nullptr;
  };
  resolve(entry.setupHook, "setupHook");
  resolve(entry.uninstallHook, "uninstallHook");
  resolve(entry.Delete, "Delete");
  resolve(entry.clearData, "clearData");
  resolve(entry.KBFormatType, "KBFormatType");
  resolve(entry.KBAttachDevice, "KBAttachDevice");
  resolve(entry.ResetCapsLockFlag, "ResetCapsLockFlag");
  resolve(entry.EncryptType, "EncryptType");
  resolve(entry.beginSession, "beginSession");
  resolve(entry.endSession, "endSession");
  loaded_ = all;
}

void LoadedHookLibrary::Unload() {
  if (entry.endSession != nullptr) entry.endSession();
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  loaded_ = false;
  entry = HookEntryPoints{};
}

CaptureQueue::CaptureQueue() : memory_(std::calloc(1, sizeof(ThreadSafeDataQueue))) {
  queue_ = new (memory_) ThreadSafeDataQueue(nullptr, nullptr);
}

CaptureQueue::~CaptureQueue() {
  queue_->~ThreadSafeDataQueue();
  std::free(memory_);
}

std::string CaptureQueue::Take(DWORD milliseconds, bool *got) {
  *got = false;
  if (WaitForSingleObject(queue_->semaphore, milliseconds) != WAIT_OBJECT_0) return {};
  const QueuePop popped = queue_->TryPop();
  if (popped.slot == nullptr) return {};
  std::string bytes(reinterpret_cast<const char *>(popped.slot->data), static_cast<size_t>(popped.slot->length));
  queue_->ReleaseSlot(popped.slot);
  *got = true;
  return bytes;
}

}  // namespace torva::test
