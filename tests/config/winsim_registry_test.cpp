// What only the simulator has: its control API for the registry, the reset
// to an empty registry, open keys in the live-handle count, and injected
// failures of the two calls the settings code depends on.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using WinsimRegistry = SimulatedMachine;

// Opens, reads and closes in one go, leaving no handle behind. The status is that of the open if
// it failed, otherwise that of the read. A result of 0 may be a stored zero or a failure, so
// callers check the status as well.
DWORD QueryDword(const char *subkey, const char *name, LSTATUS *status) {
  HKEY key = nullptr;
  *status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key);
  if (*status != ERROR_SUCCESS) return 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  *status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
  // The result of closing is dropped so that the read's status reaches the caller.
  RegCloseKey(key);
  return value;
}

TEST_F(WinsimRegistry, ControlApiSetsAndDeletesValues) {
  const DWORD seven = 7;
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\a\\b\\c", "Seven", REG_DWORD, &seven, sizeof seven), 1);
  LSTATUS status = 0;
  EXPECT_EQ(QueryDword("software\\A\\b\\C", "seven", &status), 7u) << "parents created, names folded";
  EXPECT_EQ(status, ERROR_SUCCESS);

  EXPECT_EQ(winsim_registry_delete("SOFTWARE\\a\\b\\c", "SEVEN"), 1);
  // Deleting returns 1 only when a value was removed, so the second attempt gives 0, just as a key
  // that never existed does.
  EXPECT_EQ(winsim_registry_delete("SOFTWARE\\a\\b\\c", "Seven"), 0);
  EXPECT_EQ(winsim_registry_delete("SOFTWARE\\nowhere", "Seven"), 0);
  QueryDword("SOFTWARE\\a\\b\\c", "Seven", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "the key stays, the value is gone";

  EXPECT_EQ(winsim_registry_set(nullptr, "Seven", REG_DWORD, &seven, sizeof seven), 0);
  EXPECT_EQ(winsim_registry_set("SOFTWARE\\a", nullptr, REG_DWORD, &seven, sizeof seven), 0);
  // A null data pointer is accepted together with a size of 0, whereas a null subkey or name is
  // refused.
  EXPECT_EQ(winsim_registry_set("SOFTWARE\\a", "Empty", REG_NONE, nullptr, 0), 1);
}

TEST_F(WinsimRegistry, ResetEmptiesTheRegistry) {
  const DWORD seven = 7;
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\a", "Seven", REG_DWORD, &seven, sizeof seven), 1);
  // Resets in the middle of the test, so the value written above has to vanish without the
  // fixture's help.
  winsim_reset();
  LSTATUS status = 0;
  QueryDword("SOFTWARE\\a", "Seven", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(WinsimRegistry, OpenKeysAreLiveHandlesAndTheRootIsNot) {
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\a", "Value", REG_NONE, nullptr, 0), 1);
  // The checks compare with this starting count, so they hold whatever else is already open.
  const int before = winsim_live_handles();
  HKEY root = nullptr;
  // A null subkey yields the predefined root, which adds nothing to the count and needs no close
  // here.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(winsim_live_handles(), before);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\a", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(winsim_live_handles(), before + 1);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(winsim_live_handles(), before);
}

TEST_F(WinsimRegistry, InjectedFailuresDenyAccessOnce) {
  const DWORD seven = 7;
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\a", "Seven", REG_DWORD, &seven, sizeof seven), 1);
  LSTATUS status = 0;

  // The 1 limits the failure to a single call. QueryDword returns as soon as its open is refused,
  // so the read is not reached.
  ASSERT_EQ(winsim_fail("RegOpenKeyExA", 1), 1);
  QueryDword("SOFTWARE\\a", "Seven", &status);
  EXPECT_EQ(status, ERROR_ACCESS_DENIED);

  // The first failure is used up, so the open succeeds now and the refusal comes from the read.
  ASSERT_EQ(winsim_fail("RegQueryValueExA", 1), 1);
  QueryDword("SOFTWARE\\a", "Seven", &status);
  EXPECT_EQ(status, ERROR_ACCESS_DENIED);

  // Both failures are spent, and the stored value has survived them.
  EXPECT_EQ(QueryDword("SOFTWARE\\a", "Seven", &status), 7u);
  EXPECT_EQ(status, ERROR_SUCCESS);
}

}  // namespace
}  // namespace torva::test
