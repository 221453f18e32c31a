// Private heaps, the clocks and Sleep, and the program's own file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

TEST(HeapTest, ZeroedBlocksAndDestroyWithBlocksLeft) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto *zeroed = static_cast<unsigned char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 4096));
  ASSERT_NE(zeroed, nullptr);
  for (size_t index = 0; index < 4096; ++index) ASSERT_EQ(zeroed[index], 0) << index;
  std::memset(zeroed, 0xA5, 4096);
  void *left = HeapAlloc(heap, 0, 100);
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left, static_cast<void *>(zeroed));
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  EXPECT_TRUE(HeapDestroy(heap));  // frees `left` with it
}

TEST(ClockTest, CounterAndTickCountFollowSleep) {
  LARGE_INTEGER frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_GT(frequency.QuadPart, 0);
  LARGE_INTEGER before;
  LARGE_INTEGER after;
  const DWORD ticksBefore = GetTickCount();
  QueryPerformanceCounter(&before);
  Sleep(0);
  Sleep(50);
  QueryPerformanceCounter(&after);
  const DWORD ticksAfter = GetTickCount();
  const double elapsedMs =
      static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  EXPECT_GE(elapsedMs, 40.0);
  EXPECT_GE(ticksAfter - ticksBefore, 30u);  // the tick count moves in steps of up to 16 ms
}

TEST(ModuleFileNameTest, ProgramPathIsTruncatedToTheBufferWithItsTerminator) {
  char full[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, full, MAX_PATH);
  ASSERT_GT(length, 4u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(std::strlen(full), length);

  // A buffer too small: the result is the buffer size and the error says so.
  // Current Windows ends the truncated text with the terminator, older
  // versions (and Wine) fill every byte, so callers treat a result equal to
  // the size as "too small" and look no further.
  char small[4] = {'x', 'x', 'x', 'x'};
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small, 3), std::string(full, 3));

  // Exactly the length leaves no room for the terminator: too small as well.
  std::string exact(length, 'x');
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, &exact[0], length), length);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
}  // namespace torva::test
