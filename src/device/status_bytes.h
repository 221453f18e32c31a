// The bytes by which the keyboard marks its answers. `ackByte` opens every
// data answer and is, alone, a status answer; `endByte` opens the end report
// that closes an answer in end-marked mode; kFixedStatusByte is accepted
// like `ackByte` in status answers but never opens a data answer. The first
// two depend on the keyboard and are chosen at Open; they start as 0x06 and
// 0x15. Reader threads read them while a later Open may choose them again,
// hence atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

namespace torva {

extern std::atomic<BYTE> ackByte;
extern std::atomic<BYTE> endByte;
constexpr BYTE kFixedStatusByte = 0x17;

// Product 0x640 marks its answers with 0x60 and 0xE0, every other product
// with 0x06 and 0x15.
void SelectStatusBytes(int32_t productId);

}  // namespace torva
