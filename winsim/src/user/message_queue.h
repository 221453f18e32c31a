// Per-thread message queues. A thread gets its queue on its first message
// call (GetMessageA, PeekMessageA, PostQuitMessage, SetTimer,
// SetWindowsHookExA, CreateWindowExA); posting to a thread without one fails,
// as on Windows. A queue holds the thread's posted messages, its quit flag,
// its timers and the cross-thread calls (sent messages, low-level hook calls)
// waiting to run on it.
//
// All queue state is guarded by the kernel's wait lock (kernel/waits.h), so
// that a thread waiting in GetMessageA wakes on the same condition as every
// other wait of winsim, and TerminateThread cuts its wait short.
//
// When a thread ends, its queue goes: waiting cross-thread calls are
// abandoned (their callers go on), and its hooks and windows are removed,
// all before a wait on the thread's handle returns.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

class CrossThreadCall;

struct Timer {
  HWND window;  // null for a thread timer
  UINT_PTR id;
  UINT elapse;  // milliseconds, already clamped
  TIMERPROC procedure;
  std::chrono::steady_clock::time_point due;
};

struct MessageQueue {
  explicit MessageQueue(DWORD owner) : threadId(owner) {}

  const DWORD threadId;

  // Guarded by the wait lock.
  bool alive = true;
  std::deque<MSG> posted;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::deque<std::shared_ptr<CrossThreadCall>> incoming;  // not yet started
  std::vector<std::shared_ptr<CrossThreadCall>> running;  // started on this thread, innermost last
};

// The calling thread's queue, created on first use.
MessageQueue &CurrentQueue();

// The calling thread's queue, or null when it has none yet. Never creates.
std::shared_ptr<MessageQueue> CurrentQueueIfAny();

// The queue of a live thread, or null when that thread has none (or ended).
std::shared_ptr<MessageQueue> FindQueue(DWORD threadId);

// Appends a posted message to a queue and wakes its thread. False when the
// queue's thread has ended.
bool PostToQueue(MessageQueue &queue, const MSG &message);

// Removes a destroyed window's timers from its thread's queue.
void RemoveTimersOfWindow(MessageQueue &queue, HWND window);

// The current time in the MSG.time sense (milliseconds, GetTickCount).
DWORD MessageTime();

}  // namespace winsim
