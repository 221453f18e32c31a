// The settle delay as each device search reads it: what DELAY holds (type,
// bytes, absence) and what the previous search left decide the new value,
// which is always held to 25..4095. Runs on both platforms: against winsim's
// registry on Linux, against Wine's on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/registry_settings.h"
#include "platform/win32.h"
#ifndef _WIN32
#include "winsim/control.h"
#endif

namespace torva {
namespace {

using Bytes = std::vector<BYTE>;

// Writes and removes DELAY: through the simulator's control API on Linux,
// through the registry calls on Windows.
void SetDelay(DWORD type, const Bytes &bytes) {
#ifdef _WIN32
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettleDelaySubkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, kSettleDelayValueName, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
#else
  ASSERT_EQ(winsim_registry_set(kSettleDelaySubkey, kSettleDelayValueName, type, bytes.data(),
                                static_cast<unsigned>(bytes.size())),
            1);
#endif
}

void RemoveDelay() {
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettleDelaySubkey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kSettleDelayValueName);
    RegCloseKey(key);
  }
#else
  winsim_registry_delete(kSettleDelaySubkey, kSettleDelayValueName);
#endif
}

int LiveHandles() {
#ifdef _WIN32
  return 0;  // Windows has no such count; leaks are checked on Linux
#else
  return winsim_live_handles();
#endif
}

Bytes Little(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
Bytes Big(DWORD v) { return {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)}; }
Bytes Text(const char *text) { return Bytes(text, text + std::char_traits<char>::length(text) + 1); }

struct DelayCase {
  const char *what;
  bool present;
  DWORD type;
  Bytes bytes;
  DWORD before;    // what the previous search left
  DWORD expected;  // after this search
};

// A registry without DELAY (on Linux a whole fresh machine) before and after
// each test.
void ClearMachine() {
#ifdef _WIN32
  RemoveDelay();
#else
  winsim_reset();
#endif
}

class SettleDelay : public ::testing::Test {
 protected:
  SettleDelay() { ClearMachine(); }
  ~SettleDelay() override { ClearMachine(); }
};

TEST_F(SettleDelay, IsReadClampedOrKeptAsTheTableSays) {
  const std::vector<DelayCase> cases = {
      {"absent, nothing read before", false, 0, {}, 0, 25},
      {"absent, 300 read before", false, 0, {}, 300, 300},
      {"REG_DWORD 0", true, REG_DWORD, Little(0), 0, 25},
      {"REG_DWORD 24", true, REG_DWORD, Little(24), 300, 25},
      {"REG_DWORD 25", true, REG_DWORD, Little(25), 0, 25},
      {"REG_DWORD 100", true, REG_DWORD, Little(100), 300, 100},
      {"REG_DWORD 4095", true, REG_DWORD, Little(4095), 0, 4095},
      {"REG_DWORD 4096", true, REG_DWORD, Little(4096), 0, 4095},
      {"REG_DWORD 4097", true, REG_DWORD, Little(4097), 0, 4095},
      {"REG_DWORD 4120", true, REG_DWORD, Little(4120), 0, 4095},
      {"REG_DWORD 5000", true, REG_DWORD, Little(5000), 0, 4095},
      {"REG_DWORD all bits set", true, REG_DWORD, Little(0xFFFFFFFF), 0, 4095},
      {"REG_DWORD with 8 bytes uses the first four", true, REG_DWORD, {100, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 100},
      {"REG_DWORD_BIG_ENDIAN 100", true, REG_DWORD_BIG_ENDIAN, Big(100), 0, 100},
      {"REG_DWORD_BIG_ENDIAN 0x0100", true, REG_DWORD_BIG_ENDIAN, Big(0x100), 0, 256},
      {"REG_DWORD_BIG_ENDIAN 0", true, REG_DWORD_BIG_ENDIAN, Big(0), 300, 25},
      {"REG_DWORD_BIG_ENDIAN 5000", true, REG_DWORD_BIG_ENDIAN, Big(5000), 0, 4095},
      {"REG_SZ 100, nothing read before", true, REG_SZ, Text("100"), 0, 25},
      {"REG_SZ 100, 300 read before", true, REG_SZ, Text("100"), 300, 300},
      {"REG_QWORD 100", true, REG_QWORD, {100, 0, 0, 0, 0, 0, 0, 0}, 300, 300},
      {"REG_BINARY of four bytes", true, REG_BINARY, Little(100), 300, 300},
      {"REG_DWORD of two bytes", true, REG_DWORD, {100, 0}, 300, 300},
      {"REG_DWORD of no bytes", true, REG_DWORD, {}, 300, 300},
      {"REG_DWORD_BIG_ENDIAN of three bytes", true, REG_DWORD_BIG_ENDIAN, {0, 0, 100}, 300, 300},
  };

  for (const DelayCase &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.present) {
      SetDelay(c.type, c.bytes);
    } else {
      RemoveDelay();
    }
    const int handles = LiveHandles();
    DWORD settleDelayMs = c.before;
    EXPECT_EQ(LoadSettleDelay(settleDelayMs), c.expected);
    EXPECT_EQ(settleDelayMs, c.expected);
    EXPECT_EQ(LiveHandles(), handles) << "a key or heap was left open";
  }
}

#ifndef _WIN32
// A failing platform call anywhere in the read counts as "unreadable": the
// previous value stays and nothing is left open.
TEST_F(SettleDelay, KeepsThePreviousValueWhenAPlatformCallFails) {
  SetDelay(REG_DWORD, Little(100));
  for (const char *function : {"RegOpenKeyExA", "RegQueryValueExA", "HeapCreate", "HeapAlloc"}) {
    SCOPED_TRACE(function);
    ASSERT_EQ(winsim_fail(function, 1), 1);
    const int handles = winsim_live_handles();
    DWORD settleDelayMs = 300;
    EXPECT_EQ(LoadSettleDelay(settleDelayMs), 300u);
    EXPECT_EQ(winsim_live_handles(), handles);
    EXPECT_EQ(LoadSettleDelay(settleDelayMs), 100u) << "the next read, without the failure";
  }
}
#endif

}  // namespace
}  // namespace torva
