#include "device/settle_wait.h"

namespace torva {

void WaitSettleDelay(DWORD milliseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const double countsPerSecond = static_cast<double>(frequency.QuadPart);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const double wanted = static_cast<double>(milliseconds);
  for (;;) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG elapsed = now.QuadPart - start.QuadPart;
    if (static_cast<double>(elapsed) / countsPerSecond * 1000.0 >= wanted) return;
  }
}

}  // namespace torva
