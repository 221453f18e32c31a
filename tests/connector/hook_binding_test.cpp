// Where the connector finds its hook library: a library only in the system
// directory is loaded by its full path, on the simulated machine (where
// LoadLibraryExA's search flags are made to fail, as on older Windows) and
// under Wine alike.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "connector/hook_library.h"
#include "support/connector_install.h"
#include "support/scratch_directory.h"

#ifndef _WIN32
#include "winsim/control.h"
#endif

namespace torva::test {
namespace {

// Windows may name a directory in another case than it was given.
bool StartsWithIgnoringCase(const std::string &text, const std::string &prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

TEST(HookLibraryPlaces, ALibraryOnlyInTheSystemDirectoryIsLoadedFromThere) {
#ifndef _WIN32
  winsim_reset();
  ScratchDirectory simulatedSystem;
  ASSERT_EQ(winsim_set_system_directory(simulatedSystem.Path().c_str()), 1);
  ASSERT_EQ(winsim_fail("LoadLibraryExA", 1000), 1);
#endif
  char systemDirectory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(systemDirectory, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<UINT>(MAX_PATH));
  const std::string placed = std::string(systemDirectory) + "/" + ModuleFileName("TorvaSystemProbe");
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), placed));

  HMODULE module = LoadFromTrustedPlaces("TorvaSystemProbe.dll");
  EXPECT_NE(module, nullptr);
  if (module != nullptr) {
    EXPECT_NE(GetProcAddress(module, "hook_double_control"), nullptr);
    char loadedFrom[MAX_PATH * 4] = {};
    ASSERT_GT(GetModuleFileNameA(module, loadedFrom, sizeof loadedFrom), 0u);
    EXPECT_TRUE(StartsWithIgnoringCase(loadedFrom, systemDirectory)) << loadedFrom;
    FreeLibrary(module);
  }
  EXPECT_EQ(std::remove(placed.c_str()), 0);
  EXPECT_EQ(LoadFromTrustedPlaces("TorvaSystemProbe.dll"), nullptr);
#ifndef _WIN32
  winsim_reset();
#endif
}

}  // namespace
}  // namespace torva::test
