#include "user/input_stream.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "kernel/thread_state.h"
#include "kernel/waits.h"
#include "user/cross_thread_call.h"
#include "user/focused_application.h"
#include "user/keyboard_hooks.h"
#include "user/keyboard_state.h"
#include "user/message_queue.h"
#include "winsim/core/keyboard_layout.h"

namespace winsim {
namespace {

// Guarded by the wait lock, so that a thread waits for the stream and for the
// calls sent to it on one condition.
struct InputStream {
  DWORD holder = 0;  // the thread delivering a run; 0 while the stream is free
  uint64_t nextTicket = 0;
  std::deque<uint64_t> waiting;        // tickets of the threads waiting, first come first
  std::vector<KBDLLHOOKSTRUCT> later;  // inserted during the run under way
};

InputStream &Stream() {
  static auto *stream = new InputStream;  // outlives every static destructor
  return *stream;
}

// Set while the calling thread waits for the stream.
thread_local bool waitingForStream = false;

class WaitingForStream {
 public:
  WaitingForStream() { waitingForStream = true; }
  ~WaitingForStream() { waitingForStream = false; }
  WaitingForStream(const WaitingForStream &) = delete;
  WaitingForStream &operator=(const WaitingForStream &) = delete;
};

// Waits until the stream is the calling thread's. False when the thread was
// terminated first.
bool TakeStream() {
  const DWORD self = CurrentThread().id;
  const std::shared_ptr<MessageQueue> own = CurrentQueueIfAny();
  const WaitingForStream waiting;
  InputStream &stream = Stream();
  WaitLock lock;
  const uint64_t ticket = stream.nextTicket++;
  stream.waiting.push_back(ticket);
  const auto turn = [&] { return stream.holder == 0 && stream.waiting.front() == ticket; };
  for (;;) {
    WaitUntil(lock.Lock(), INFINITE, [&] { return turn() || (own && !own->incoming.empty()); });
    if (turn()) {
      stream.waiting.pop_front();
      stream.holder = self;
      return true;
    }
    if (CurrentThreadTerminated()) {
      stream.waiting.erase(std::find(stream.waiting.begin(), stream.waiting.end(), ticket));
      WakeWaiters();  // the next thread may be first now
      return false;
    }
    lock.Lock().unlock();
    RunIncomingCalls(*own);
    lock.Lock().lock();
  }
}

void Deliver(const std::vector<KBDLLHOOKSTRUCT> &events) {
  for (const KBDLLHOOKSTRUCT &event : events) {
    if (CurrentThreadTerminated()) return;  // the input ends with the thread that delivers it
    const bool keyUp = (event.flags & LLKHF_UP) != 0;
    if (DeliverKeyEvent(keyUp ? WM_KEYUP : WM_KEYDOWN, event)) continue;  // swallowed
    KeyStateFollows(event.vkCode, keyUp);
    FocusedApplicationReceives(event.vkCode, keyUp);
  }
}

// Delivers what was inserted during the run, then frees the stream.
void FinishRun() {
  InputStream &stream = Stream();
  for (;;) {
    std::vector<KBDLLHOOKSTRUCT> later;
    {
      WaitLock lock;
      if (stream.later.empty()) {
        stream.holder = 0;
        break;
      }
      later.swap(stream.later);
    }
    Deliver(later);
  }
  WakeWaiters();
}

// True when the events joined the run under way: the calling thread delivers
// it, or runs one of its hook procedures, or waits for the stream itself and
// got here through a call it ran meanwhile. (With the stream free for a
// moment, they follow the next run.)
bool JoinRunUnderWay(const std::vector<KBDLLHOOKSTRUCT> &events) {
  InputStream &stream = Stream();
  WaitLock lock;
  const bool partOfRun =
      stream.holder == CurrentThread().id || (stream.holder != 0 && InsideHookProcedure()) || waitingForStream;
  if (partOfRun) stream.later.insert(stream.later.end(), events.begin(), events.end());
  return partOfRun;
}

}  // namespace

KBDLLHOOKSTRUCT TypedKeyEvent(DWORD virtualKey, bool keyUp, DWORD time) {
  KBDLLHOOKSTRUCT event{};
  event.vkCode = virtualKey;
  event.scanCode = core::ScanCodeForKey(virtualKey);
  event.flags = keyUp ? LLKHF_UP : 0;
  event.time = time;
  return event;
}

bool InsertKeyEvents(const std::vector<KBDLLHOOKSTRUCT> &events) {
  if (JoinRunUnderWay(events)) return true;
  if (!TakeStream()) return false;
  Deliver(events);
  FinishRun();
  return true;
}

}  // namespace winsim
