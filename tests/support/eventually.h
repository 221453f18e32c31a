// A test's wait for something another thread does (a Read that has begun,
// a callback heard, a thread ended): the condition polled every millisecond,
// bounded so that a condition that never comes fails the test instead of
// hanging it. The bound is generous, for a machine of two loaded cores.
#pragma once

#include <chrono>

#include "platform/win32.h"

namespace torva::test {

constexpr int kPatienceMs = 10000;

template <class Condition>
bool Eventually(Condition condition, int milliseconds = kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    Sleep(1);
  }
  return true;
}

}  // namespace torva::test
