// The registry calls as the settings code and the tests use them, checked
// against the platform itself: winsim on Linux, Wine's registry on Windows.
// Both must answer alike. Each test works below a key of its own, so the
// tests may run side by side in one Wine prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#ifndef _WIN32
#include "winsim/control.h"
#endif

namespace torva {
namespace {

// A sibling of the connector's own settings key, so the tests leave the real settings alone.
const std::string kTestRoot = "SOFTWARE\\opos_common\\torva-tests\\";

// Gives each test a path ending in its own name and closes the handles that Create and Open
// collected. On Linux the registry is empty at the start; on Windows keys outlive the run, so a
// test that needs a value absent deletes it first.
class RegistryCalls : public ::testing::Test {
 protected:
  RegistryCalls() {
#ifndef _WIN32
    winsim_reset();
#endif
    path = kTestRoot + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  ~RegistryCalls() override {
    // Handles are closed before the reset, while the simulated registry they belong to still
    // stands.
    for (HKEY key : opened) RegCloseKey(key);
#ifndef _WIN32
    winsim_reset();
#endif
  }

  // Creates (or opens) the test's key, closed again at the end of the test.
  HKEY Create(REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    opened.push_back(key);
    return key;
  }

  // Takes the full path below HKEY_LOCAL_MACHINE, not one relative to the test's key, and expects
  // the key to exist already.
  HKEY Open(const std::string &subkey, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, access, &key), ERROR_SUCCESS) << subkey;
    opened.push_back(key);
    return key;
  }

  std::string path;
  std::vector<HKEY> opened;
};

// A failed ASSERT returns from this helper only; the calling test records the failure and carries
// on.
void Set(HKEY key, const char *name, DWORD type, const std::vector<BYTE> &bytes) {
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

TEST_F(RegistryCalls, SizeQueryAndTooSmallBuffer) {
  HKEY key = Create();
  Set(key, "Five", REG_BINARY, {1, 2, 3, 4, 5});

  DWORD type = 0;
  DWORD size = 0;
  // With a null buffer the call reports type and size without copying, which lets a caller
  // allocate exactly before the second call.
  EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS) << "existence check";

  BYTE buffer[8] = {};
  // The size goes in as the buffer's capacity and comes back as the value's length: 4 goes in, 5
  // comes out, and the call fails.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u) << "the size needed";

  // The failed call left 5 in `size`, so the capacity has to be set again; clearing `type` proves
  // that this call fills it in.
  size = sizeof buffer;
  type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 5u) << "the size read";
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 5), (std::vector<BYTE>{1, 2, 3, 4, 5}));
}

// The type is a plain number stored as given, even one that Windows does not define, and a value
// without data still exists.
TEST_F(RegistryCalls, ValuesOfAnyTypeAndOfNoBytes) {
  HKEY key = Create();
  const DWORD oddType = 0x1234;
  Set(key, "Empty", oddType, {});

  DWORD type = 0;
  // Starts at 99 so that the 0 expected below must have been written by the call.
  DWORD size = 99;
  EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, oddType);
  EXPECT_EQ(size, 0u);
  BYTE buffer[4] = {};
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(RegistryCalls, MissingKeyAndMissingValueAreFileNotFound) {
  // Starts as a non-null dummy to show that a failed open clears the output handle.
  HKEY missing = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (path + "\\never created").c_str(), 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);

  HKEY key = Create();
  RegDeleteValueA(key, "Absent");  // left over from an earlier run, if any
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Absent"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCalls, KeyAndValueNamesIgnoreCase) {
  HKEY key = Create();
  Set(key, "MixedCase", REG_DWORD, {1, 0, 0, 0});
  // Must replace the first write rather than add a second value: the bytes are little-endian, so
  // the read below gives 2, not 1.
  Set(key, "MIXEDCASE", REG_DWORD, {2, 0, 0, 0});  // the same value again

  std::string shouted = path;
  // Upper-cases ASCII letters only, which changes every component of the path and leaves
  // backslashes alone.
  for (char &c : shouted) c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  HKEY again = Open(shouted, KEY_READ);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(again, "mixedcase", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST_F(RegistryCalls, WritesAreSeenByKeysOpenedBefore) {
  HKEY writer = Create();
  RegDeleteValueA(writer, "Later");
  // Opened while the value is absent, so the reads below show that an open key follows later
  // writes and deletions instead of keeping a snapshot.
  HKEY reader = Open(path, KEY_READ);

  Set(writer, "Later", REG_DWORD, {7, 0, 0, 0});
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(reader, "Later", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegDeleteValueA(writer, "Later"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(reader, "Later", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryCalls, ReadOnlyKeysRefuseWrites) {
  // Open does not create keys, so the key has to be made first; the fixture closes this handle as
  // well.
  Create();
  HKEY reader = Open(path, KEY_READ);
  EXPECT_EQ(RegSetValueExA(reader, "Value", 0, REG_DWORD, nullptr, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "Value"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryCalls, ClosedKeysAreInvalidHandles) {
  // Kept out of the fixture's list, since the destructor would otherwise close the handle again
  // after the test has done so.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // No key may be opened between the first close and these checks, because the system may hand out
  // the same handle value again.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryCalls, AnEmptySubkeyOfThePredefinedRootIsTheRootItself) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), ERROR_SUCCESS);
  // No new handle is made: the caller gets the predefined one back, and closing that succeeds.
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

}  // namespace
}  // namespace torva
