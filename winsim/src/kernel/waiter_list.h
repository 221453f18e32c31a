// The threads blocked in WaitForSingleObject or WaitForMultipleObjects on one
// waitable object. A waiting thread puts one block per object it waits on
// into that object's list (the blocks live on its stack for the length of
// the wait) and sleeps on its own condition variable; a change of the
// object's signal state wakes only the threads in its list, so that a
// semaphore released for one waiter does not wake every thread of the
// process that waits for anything.
//
// The threads are woken once the wait lock is released (Wakeups), not while
// it is held: a woken thread that found the lock still taken would go back
// to sleep on it at once and need a second wake-up.
//
// Every list is guarded by the wait lock (see waits.h).
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace winsim {

using WakeSignal = std::shared_ptr<std::condition_variable>;

struct WaitBlock {
  const WakeSignal *wake;  // the waiting thread's own, alive while the block is listed
  WaitBlock *previous;
  WaitBlock *next;
};

// The threads to wake, notified when the object goes out of scope. Declare
// it before the WaitLock of the change, so that the lock is released first.
// It holds a reference on each thread's condition variable, which may
// otherwise end with its thread as soon as the lock is free.
// The places are built only as they are filled: most changes wake nobody.
class Wakeups {
 public:
  Wakeups() = default;
  ~Wakeups() { Flush(); }
  Wakeups(const Wakeups &) = delete;
  Wakeups &operator=(const Wakeups &) = delete;

  bool Empty() const { return count_ == 0 && !overflowed_; }

  // Wakes the threads kept so far and empties the list.
  void Flush() {
    for (std::size_t index = 0; index < count_; ++index) {
      Signal(index)->notify_one();
      Signal(index).~WakeSignal();
    }
    count_ = 0;
    overflowed_ = false;
  }

  // Wait lock held. Past the few threads it keeps, a thread is woken at
  // once, while its block is still listed.
  void Add(const WakeSignal &signal) {
    if (count_ < kPlaces) {
      new (&places_[count_++]) WakeSignal(signal);
    } else {
      signal->notify_one();
      overflowed_ = true;
    }
  }

 private:
  static constexpr std::size_t kPlaces = 8;
  WakeSignal &Signal(std::size_t index) { return *std::launder(reinterpret_cast<WakeSignal *>(&places_[index])); }

  std::array<std::aligned_storage_t<sizeof(WakeSignal), alignof(WakeSignal)>, kPlaces> places_;
  std::size_t count_ = 0;
  bool overflowed_ = false;
};

class WaiterList {
 public:
  void Add(WaitBlock &block) {
    block.previous = nullptr;
    block.next = first_;
    if (first_ != nullptr) first_->previous = &block;
    first_ = &block;
  }

  void Remove(WaitBlock &block) {
    if (block.previous != nullptr) {
      block.previous->next = block.next;
    } else {
      first_ = block.next;
    }
    if (block.next != nullptr) block.next->previous = block.previous;
  }

  // Every thread in the list is to be woken; each re-checks its objects and
  // either takes one or sleeps again.
  void WakeAll(Wakeups &wakeups) const {
    for (const WaitBlock *block = first_; block != nullptr; block = block->next) wakeups.Add(*block->wake);
  }

  // The same, waking the threads at once, for the rare changes made deep
  // under the wait lock (a mutex abandoned as its owner ends).
  void WakeAllNow() const {
    for (const WaitBlock *block = first_; block != nullptr; block = block->next) (*block->wake)->notify_one();
  }

 private:
  WaitBlock *first_ = nullptr;
};

}  // namespace winsim
