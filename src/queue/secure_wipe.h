// Clearing bytes that may hold card data, in a way the compiler may not drop
// (a plain memset of memory that is not read again may be removed). The
// platform's SecureZeroMemory does the same one volatile byte at a time,
// which costs more than the rest of a queue hand-over for a 2048-byte slot;
// this clears at memset's speed and then tells the compiler that the memory
// may be read.
#pragma once

#include <cstddef>
#include <cstring>

namespace torva {

inline void SecureWipe(void *bytes, std::size_t count) {
  std::memset(bytes, 0, count);
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace torva
