// The real hook library loaded the way the connector loads it (LoadLibraryA
// of its file in the build directory, entry points by GetProcAddress), and a
// private shared data queue for it to capture into.
#pragma once

#include <string>

#include "platform/win32.h"
#include "queue/thread_safe_data_queue.h"
#include "support/eventually.h"

namespace torva::test {

struct HookEntryPoints {
  int (*setupHook)(void *) = nullptr;
  int (*uninstallHook)() = nullptr;
  int (*Delete)() = nullptr;
  int (*clearData)() = nullptr;
  int (*KBFormatType)(int) = nullptr;
  int (*KBAttachDevice)(int) = nullptr;
  int (*ResetCapsLockFlag)() = nullptr;
  int (*EncryptType)(int) = nullptr;
  int (*beginSession)() = nullptr;
  int (*endSession)() = nullptr;
};

class LoadedHookLibrary {
 public:
  LoadedHookLibrary();
  ~LoadedHookLibrary() { Unload(); }
  LoadedHookLibrary(const LoadedHookLibrary &) = delete;
  LoadedHookLibrary &operator=(const LoadedHookLibrary &) = delete;

  // True when the library loaded and all ten entry points resolved.
  bool Loaded() const { return loaded_; }
  // Ends the session and frees the library, as the connector's Close does.
  void Unload();

  HookEntryPoints entry;

 private:
  HMODULE module_ = nullptr;
  bool loaded_ = false;
};

// A queue of the test's own with unnamed kernel objects, built in zeroed
// memory as the connector's process-wide queue is built in static storage.
class CaptureQueue {
 public:
  CaptureQueue();
  ~CaptureQueue();
  CaptureQueue(const CaptureQueue &) = delete;
  CaptureQueue &operator=(const CaptureQueue &) = delete;

  void *Address() { return queue_; }
  // The next entry announced within `milliseconds`, as a string; empty
  // with *got false when none came.
  std::string Take(DWORD milliseconds, bool *got);
  int Count() const { return queue_->count; }

 private:
  void *memory_;
  ThreadSafeDataQueue *queue_;
};

}  // namespace torva::test
