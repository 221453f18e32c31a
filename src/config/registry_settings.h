// The library's one setting: the settle delay, the milliseconds the
// feature-report writer waits after a command, kept as the value "DELAY"
// under HKEY_LOCAL_MACHINE\SOFTWARE\opos_common\torva. It is read afresh at
// every device search. Nothing here writes to the registry.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace torva {

constexpr const char *kSettleDelaySubkey = "SOFTWARE\\opos_common\\torva";
constexpr const char *kSettleDelayValueName = "DELAY";

// The range the settle delay is held to. A stored value outside it is clamped
// to the nearer end rather than wrapped, so that a generous setting such as
// 5000 still waits long (4095) instead of turning into a short or zero delay,
// and the result is never 0.
constexpr DWORD kMinSettleDelayMs = 25;
constexpr DWORD kMaxSettleDelayMs = 4095;

// The bytes and type of one registry value, held in a private heap that
// lives and dies with the object, so that concurrent reads share no
// allocator state. If the heap cannot be created, every allocation fails.
class RegistryValue {
 public:
  RegistryValue();
  ~RegistryValue();
  RegistryValue(const RegistryValue &) = delete;
  RegistryValue &operator=(const RegistryValue &) = delete;

  // Releases any held buffer, then allocates `bytes` bytes from `heap`.
  // Returns the new buffer, or null (with `size` 0) when it cannot be had.
  BYTE *Allocate(DWORD bytes);
  // Releases any held buffer: `data` becomes null and `size` 0.
  void Free();
  // For a REG_DWORD or REG_DWORD_BIG_ENDIAN value of at least four bytes,
  // stores its number in `out` and returns 1. Each is read in the byte order
  // its type declares (least significant byte first for REG_DWORD, most
  // significant first for REG_DWORD_BIG_ENDIAN), so that a technician who
  // enters 100 as either type gets 100. Returns 0 and leaves `out` untouched
  // for any other type and for shorter data, which the registry does not
  // prevent and which is never read past.
  int GetDword(DWORD *out) const;

  HANDLE heap;  // private heap, or null when it could not be created
  BYTE *data = nullptr;
  DWORD size = 0;
  DWORD type = 0;  // 0 until a read succeeds
};

// Reads values below a root key that it does not own.
class RegistryKey {
 public:
  explicit RegistryKey(HKEY rootKey) : root(rootKey) {}
  // Does not close `root`.
  virtual ~RegistryKey() = default;
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;

  // Two operations that do nothing and return 0. Nothing calls them; they
  // keep their places in the class's table of virtual operations.
  virtual uint32_t Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  virtual uint32_t Reserved2(uint32_t, uint32_t) { return 0; }

  // Reads value `valueName` of key `subkey` into `value`: returns 1 with
  // `data`, `size` and `type` describing it, or 0. Every key it opens is
  // closed again on every path.
  int QueryValue(const char *subkey, const char *valueName, RegistryValue &value) const;
  // Reads a REG_DWORD or REG_DWORD_BIG_ENDIAN value into `out`: returns 1,
  // or 0 with `out` untouched when the value is missing, unreadable or of
  // another type.
  int ReadDword(const char *subkey, const char *valueName, DWORD *out) const;

  HKEY root;
};

// Reads DELAY into `settleDelayMs` and holds it to [kMinSettleDelayMs,
// kMaxSettleDelayMs]. When DELAY cannot be read the previous value stays
// (clamped in turn, so a never-read 0 becomes 25). The field is written once,
// with the final value. Returns it; never 0.
DWORD LoadSettleDelay(DWORD &settleDelayMs);

}  // namespace torva
