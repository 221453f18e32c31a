#include "device/status_bytes.h"

namespace torva {

namespace {
constexpr int32_t kAlternateStatusProduct = 0x640;
}

std::atomic<BYTE> ackByte{0x06};
std::atomic<BYTE> endByte{0x15};

void SelectStatusBytes(int32_t productId) {
  const bool alternate = productId == kAlternateStatusProduct;
  ackByte.store(alternate ? 0x60 : 0x06);
  endByte.store(alternate ? 0xE0 : 0x15);
}

}  // namespace torva
