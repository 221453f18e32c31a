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

// Whether the calling thread's binding holds a queue. A plain flag, so that it
// can be read at any point of the thread's end, even once the binding itself
// was destroyed (or when it was never made).
thread_local bool queueBound = false;

// The calling thread's hold on its queue. When the thread ends, End takes
// down what the thread owned: the kernel calls it as a thread-end observer,
// before the thread's handle is signalled; the destructor is the fallback
// for a thread that leaves without running the observers. It must not ask
// for the thread's kernel record, which may already be gone.
class QueueBinding {
 public:
  ~QueueBinding() { End(); }

  // Removes the queue, its hooks and its windows; does nothing once done.
  void End() {
    if (!queue_) return;
    const std::shared_ptr<MessageQueue> queue = std::move(queue_);
    queueBound = false;
    {
      WaitLock lock;
      queue->alive = false;
      AbandonCalls(*queue);
      Queues().erase(queue->threadId);
    }
    WakeWaiters();
    RemoveHooksOfThread(queue->threadId);
    RemoveWindowsOfThread(queue->threadId);
  }

  MessageQueue &Get() {
    if (!queue_) {
      auto queue = std::make_shared<MessageQueue>(CurrentThread().id);
      {
        WaitLock lock;
        Queues()[queue->threadId] = queue;
      }
      queue_ = std::move(queue);
      queueBound = true;
    }
    return *queue_;
  }

  std::shared_ptr<MessageQueue> Peek() const { return queue_; }

 private:
  std::shared_ptr<MessageQueue> queue_;
};

thread_local QueueBinding binding;

void EndQueueOfEndingThread() {
  if (queueBound) binding.End();
}

const bool endRegistered = AddThreadEndObserver(&EndQueueOfEndingThread);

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
