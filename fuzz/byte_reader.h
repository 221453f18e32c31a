// Reads a fuzz input front to back, a byte or a little-endian number at a
// time, so that a hand-made seed is a plain list of fields. Once the input
// runs out every read gives 0, which makes every input a valid script.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ == size_; }
  size_t Remaining() const { return size_ - offset_; }

  uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }

  // Up to `count` bytes, fewer when the input ends first; the count taken.
  size_t Bytes(uint8_t *out, size_t count) {
    size_t taken = 0;
    for (; taken < count && !Empty(); ++taken) out[taken] = data_[offset_++];
    return taken;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace torva::fuzz
