// Small helpers of the platform tests: an owner for kernel handles, a thread
// that runs a function, names no other process uses, and a stopwatch on the
// performance counter.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

namespace torva::test {

// Owns one kernel handle and closes it when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle &&other) noexcept : handle_(other.release()) {}
  Handle &operator=(Handle &&other) noexcept {
    reset(other.release());
    return *this;
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Runs `body` on a thread started with CreateThread; the body's result is the
// thread's exit code. Waits for the thread to end when the object goes.
class TestThread {
 public:
  explicit TestThread(std::function<DWORD()> body);
  ~TestThread();
  TestThread(const TestThread &) = delete;
  TestThread &operator=(const TestThread &) = delete;

  HANDLE handle() const { return handle_.get(); }
  DWORD id() const { return id_; }
  // Waits for the end and returns the exit code.
  DWORD Join();

 private:
  static DWORD WINAPI Run(LPVOID body);

  std::function<DWORD()> body_;
  DWORD id_ = 0;
  Handle handle_;
};

// A kernel-object name unique to this call in this process and to this
// process among those running (the main thread's id is in it): the object
// namespace outlives one test program under Wine.
std::string UniqueName(const char *what);

// Milliseconds since construction, on the performance counter.
class Stopwatch {
 public:
  Stopwatch();
  double ElapsedMs() const;

 private:
  LARGE_INTEGER start_;
};

// Waits (up to a generous bound) for an object and tells whether it was
// signalled; the bound only keeps a broken build from hanging.
bool Signalled(HANDLE object);

}  // namespace torva::test
