#include "user/message_queue.h"

#include <map>

#include "kernel/thread_state.h"
#include "kernel/waits.h"
#include "user/cross_thread_call.h"
#include "user/keyboard_hooks.h"
#include "user/window_table.h"

namespace winsim {
namespace {

// Live queues by thread id. Guarded by the wait lock; leaked, so that a
// thread still running at process exit never meets a destroyed map.
std::map<DWORD, std::shared_ptr<MessageQueue>> &Queues() {
  static auto *queues = new std::map<DWORD, std::shared_ptr<MessageQueue>>;
  return *queues;
}

// The calling thread's hold on its queue. Its destructor runs when the
// thread ends, for every thread, and takes down what the thread owned. It
// must not ask for the thread's kernel record, which may already be gone.
class QueueBinding {
 public:
  ~QueueBinding() {
    if (!queue_) return;
    const DWORD threadId = queue_->threadId;
    {
      WaitLock lock;
      queue_->alive = false;
      AbandonCalls(*queue_);
      Queues().erase(threadId);
    }
    WakeWaiters();
    RemoveHooksOfThread(threadId);
    RemoveWindowsOfThread(threadId);
  }

  MessageQueue &Get() {
    if (!queue_) {
      auto queue = std::make_shared<MessageQueue>(CurrentThread().id);
      {
        WaitLock lock;
        Queues()[queue->threadId] = queue;
      }
      queue_ = std::move(queue);
    }
    return *queue_;
  }

  std::shared_ptr<MessageQueue> Peek() const { return queue_; }

 private:
  std::shared_ptr<MessageQueue> queue_;
};

thread_local QueueBinding binding;

}  // namespace

MessageQueue &CurrentQueue() { return binding.Get(); }

std::shared_ptr<MessageQueue> CurrentQueueIfAny() { return binding.Peek(); }

std::shared_ptr<MessageQueue> FindQueue(DWORD threadId) {
  WaitLock lock;
  auto found = Queues().find(threadId);
  if (found == Queues().end()) return nullptr;
  return found->second;
}

bool PostToQueue(MessageQueue &queue, const MSG &message) {
  {
    WaitLock lock;
    if (!queue.alive) return false;
    queue.posted.push_back(message);
  }
  WakeWaiters();
  return true;
}

DWORD MessageTime() { return GetTickCount(); }

}  // namespace winsim
