#include "platform/semantics_test_support.h"

namespace torva::test {

TestThread::TestThread(std::function<DWORD()> body)
    : body_(std::move(body)), handle_(CreateThread(nullptr, 0, &TestThread::Run, &body_, 0, &id_)) {}

TestThread::~TestThread() {
  if (handle_) WaitForSingleObject(handle_.get(), INFINITE);
}

DWORD TestThread::Join() {
  WaitForSingleObject(handle_.get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeThread(handle_.get(), &exitCode);
  return exitCode;
}

DWORD WINAPI TestThread::Run(LPVOID body) { return (*static_cast<std::function<DWORD()> *>(body))(); }

std::string UniqueName(const char *what) {
  static int serial = 0;
  static const DWORD process = GetCurrentThreadId();
  return std::string("torva_platform_test_") + what + "_" + std::to_string(process) + "_" + std::to_string(++serial);
}

Stopwatch::Stopwatch() { QueryPerformanceCounter(&start_); }

double Stopwatch::ElapsedMs() const {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool Signalled(HANDLE object) { return WaitForSingleObject(object, 10000) == WAIT_OBJECT_0; }

}  // namespace torva::test
