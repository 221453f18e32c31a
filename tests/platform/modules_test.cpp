// Loading and unloading a module: references, exports, the module that holds
// an address, and a thread that frees the module it runs in.
#include <gtest/gtest.h>

#include "platform/proc_address.h"
#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

// Beside the test program; found by the plain name.
constexpr const char *kProbe = "platform_probe.dll";

bool ProbeLoaded() { return GetModuleHandleA(kProbe) != nullptr; }

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ProbeLoaded()); }
  void TearDown() override { EXPECT_FALSE(ProbeLoaded()); }
};

TEST_F(ModuleTest, ExportsAreTheModulesOwnOnly) {
  HMODULE probe = LoadLibraryA(kProbe);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(GetModuleHandleA(kProbe), probe);
  auto answer = LookupProc<int (*)()>(probe, "probe_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // GetTickCount is imported by the probe, not exported.
  for (const char *absent : {"probe_missing", "GetTickCount"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(probe, absent), nullptr) << absent;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << absent;
  }
  EXPECT_TRUE(FreeLibrary(probe));
}

TEST_F(ModuleTest, ModuleStaysLoadedUntilItsLastReferenceIsFreed) {
  HMODULE first = LoadLibraryA(kProbe);
  HMODULE second = LoadLibraryA(kProbe);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(ProbeLoaded());
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(ProbeLoaded());
}

TEST_F(ModuleTest, ModuleOfAnAddressWithAndWithoutAReference) {
  HMODULE probe = LoadLibraryA(kProbe);
  ASSERT_NE(probe, nullptr);
  const auto address = reinterpret_cast<LPCSTR>(GetProcAddress(probe, "probe_answer"));
  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 address, &found));
  EXPECT_EQ(found, probe);
  found = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &found));
  EXPECT_EQ(found, probe);
  EXPECT_TRUE(FreeLibrary(probe));
  EXPECT_TRUE(ProbeLoaded());  // the reference taken from the address holds it
  EXPECT_TRUE(FreeLibrary(found));
}

TEST_F(ModuleTest, ThreadFreesTheModuleItRunsInAndEnds) {
  HMODULE probe = LoadLibraryA(kProbe);
  ASSERT_NE(probe, nullptr);
  auto routine = LookupProc<LPTHREAD_START_ROUTINE>(probe, "probe_unload_self");
  ASSERT_NE(routine, nullptr);
  Handle thread(CreateThread(nullptr, 0, routine, probe, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_TRUE(Signalled(thread.get()));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &exitCode));
  EXPECT_EQ(exitCode, 77u);
}

TEST_F(ModuleTest, MissingModulesAreNotFound) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("torva_no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The probe lies beside the program, which a system-directory load never
  // looks at.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA(kProbe, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace torva::test
