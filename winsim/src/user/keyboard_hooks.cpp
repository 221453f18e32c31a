#include "user/keyboard_hooks.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "faults.h"
#include "handles.h"
#include "kernel/thread_state.h"
#include "user/cross_thread_call.h"
#include "user/message_queue.h"

namespace winsim {
namespace {

// One installed hook; its handle is a handle-table entry.
class KeyboardHook : public Object {
 public:
  KeyboardHook(HOOKPROC procedure, DWORD owner) : procedure_(procedure), threadId_(owner) {}
  bool IsKernelHandle() const override { return false; }  // UnhookWindowsHookEx releases it
  HOOKPROC Procedure() const { return procedure_; }
  DWORD ThreadId() const { return threadId_; }
  bool Removed() const { return removed_.load(std::memory_order_acquire); }
  void MarkRemoved() { removed_.store(true, std::memory_order_release); }

 private:
  const HOOKPROC procedure_;
  const DWORD threadId_;
  std::atomic<bool> removed_{false};
};

struct HookEntry {
  HHOOK handle;
  std::shared_ptr<KeyboardHook> hook;
};

// The chain as one key event sees it: the hooks installed when the event
// began, newest first. A hook removed meanwhile is skipped.
using ChainSnapshot = std::shared_ptr<const std::vector<std::shared_ptr<KeyboardHook>>>;

struct HookChain {
  std::mutex lock;
  std::vector<HookEntry> newestFirst;
};

HookChain &Chain() {
  static auto *chain = new HookChain;  // outlives every static destructor
  return *chain;
}

ChainSnapshot Snapshot() {
  auto hooks = std::make_shared<std::vector<std::shared_ptr<KeyboardHook>>>();
  HookChain &chain = Chain();
  std::lock_guard<std::mutex> guard(chain.lock);
  for (const HookEntry &entry : chain.newestFirst) hooks->push_back(entry.hook);
  return hooks;
}

// Where in a chain the hook procedure running on this thread sits, so that
// its CallNextHookEx knows which hook is next (the HHOOK argument is
// ignored, as on Windows). Nested for hook procedures that pump messages.
struct HookFrame {
  ChainSnapshot chain;
  size_t position;
  HookFrame *outer;
};
thread_local HookFrame *currentFrame = nullptr;

LRESULT RunHookHere(const ChainSnapshot &chain, size_t position, int code, WPARAM message, KBDLLHOOKSTRUCT *event) {
  HookFrame frame{chain, position, currentFrame};
  currentFrame = &frame;
  const LRESULT result = (*chain)[position]->Procedure()(code, message, reinterpret_cast<LPARAM>(event));
  currentFrame = frame.outer;
  return result;
}

// Hands the event to the first live hook at or after `position`; 0 when the
// chain ends there.
LRESULT CallChainFrom(const ChainSnapshot &chain, size_t position, int code, WPARAM message,
                      const KBDLLHOOKSTRUCT &event) {
  for (; position < chain->size(); ++position) {
    const std::shared_ptr<KeyboardHook> &hook = (*chain)[position];
    if (hook->Removed()) continue;
    if (hook->ThreadId() == CurrentThread().id) {
      KBDLLHOOKSTRUCT copy = event;
      return RunHookHere(chain, position, code, message, &copy);
    }
    std::shared_ptr<MessageQueue> owner = FindQueue(hook->ThreadId());
    if (!owner) continue;
    // The procedure gets a copy of its own: the typing side may stop
    // waiting while it still runs.
    auto copy = std::make_shared<KBDLLHOOKSTRUCT>(event);
    LRESULT result = 0;
    const bool answered = CallOnThread(
        *owner,
        [chain, position, code, message, copy]() -> LRESULT {
          if ((*chain)[position]->Removed()) return CallChainFrom(chain, position + 1, code, message, *copy);
          return RunHookHere(chain, position, code, message, copy.get());
        },
        kLowLevelHookTimeoutMs, &result);
    if (answered) return result;
    // No answer in time, or the owner ended: the next hook gets the event.
  }
  return 0;
}

HHOOK HookFailure(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

bool DeliverKeyEvent(WPARAM message, const KBDLLHOOKSTRUCT &event) {
  return CallChainFrom(Snapshot(), 0, HC_ACTION, message, event) != 0;
}

bool InsideHookProcedure() { return currentFrame != nullptr; }

void RemoveHooksOfThread(DWORD threadId) {
  std::vector<HHOOK> handles;
  {
    HookChain &chain = Chain();
    std::lock_guard<std::mutex> guard(chain.lock);
    for (auto entry = chain.newestFirst.begin(); entry != chain.newestFirst.end();) {
      if (entry->hook->ThreadId() == threadId) {
        entry->hook->MarkRemoved();
        handles.push_back(entry->handle);
        entry = chain.newestFirst.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (HHOOK handle : handles) RemoveHandle(handle);
}

}  // namespace winsim

extern "C" HHOOK WINAPI SetWindowsHookExA(int hookId, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
  if (winsim::ShouldFail("SetWindowsHookExA")) return winsim::HookFailure(ERROR_NOT_ENOUGH_MEMORY);
  // Only the system-wide low-level keyboard hook is modelled.
  if (hookId != WH_KEYBOARD_LL) return winsim::HookFailure(ERROR_INVALID_HOOK_FILTER);
  if (procedure == nullptr) return winsim::HookFailure(ERROR_INVALID_FILTER_PROC);
  if (threadId != 0) return winsim::HookFailure(ERROR_GLOBAL_ONLY_HOOK);

  // The hook is called through the installing thread's queue.
  const DWORD owner = winsim::CurrentQueue().threadId;
  auto hook = std::make_shared<winsim::KeyboardHook>(procedure, owner);
  HHOOK handle = reinterpret_cast<HHOOK>(winsim::InsertHandle(hook));
  winsim::HookChain &chain = winsim::Chain();
  std::lock_guard<std::mutex> guard(chain.lock);
  chain.newestFirst.insert(chain.newestFirst.begin(), winsim::HookEntry{handle, std::move(hook)});
  return handle;
}

extern "C" LRESULT WINAPI CallNextHookEx(HHOOK, int code, WPARAM wParam, LPARAM lParam) {
  const winsim::HookFrame *frame = winsim::currentFrame;
  if (frame == nullptr || lParam == 0) return 0;  // not inside a hook procedure
  return winsim::CallChainFrom(frame->chain, frame->position + 1, code, wParam,
                               *reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam));
}

extern "C" BOOL WINAPI UnhookWindowsHookEx(HHOOK handle) {
  if (winsim::ShouldFail("UnhookWindowsHookEx")) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  std::shared_ptr<winsim::KeyboardHook> hook;
  {
    winsim::HookChain &chain = winsim::Chain();
    std::lock_guard<std::mutex> guard(chain.lock);
    auto entry = std::find_if(chain.newestFirst.begin(), chain.newestFirst.end(),
                              [&](const winsim::HookEntry &candidate) { return candidate.handle == handle; });
    if (entry != chain.newestFirst.end()) {
      hook = entry->hook;
      chain.newestFirst.erase(entry);
    }
  }
  if (!hook) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  hook->MarkRemoved();
  winsim::RemoveHandle(handle);
  return TRUE;
}
