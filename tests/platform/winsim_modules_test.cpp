// How the simulator maps Windows module names to shared objects, and where
// a system-directory load looks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/semantics_test_support.h"

namespace torva::test {
namespace {

const std::string kProbeDirectory = PROBE_DIRECTORY;

TEST(WinsimModuleNameTest, WindowsNamesMapToTheSharedObjectInTheSameDirectory) {
  HMODULE reference = LoadLibraryA((kProbeDirectory + "/libplatform_probe.so").c_str());
  ASSERT_NE(reference, nullptr);
  const std::string names[] = {
      kProbeDirectory + "/platform_probe.dll", kProbeDirectory + "\\platform_probe.DLL",
      kProbeDirectory + "/platform_probe",  // Windows supplies ".dll"
      "platform_probe.dll",                 // searched for
  };
  for (const std::string &name : names) {
    HMODULE module = LoadLibraryA(name.c_str());
    EXPECT_EQ(module, reference) << name;
    if (module != nullptr) FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleA(name.c_str()), reference) << name;
  }
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(reference, path, MAX_PATH), 0u);
  EXPECT_EQ(std::string(path), kProbeDirectory + "/libplatform_probe.so");
  EXPECT_TRUE(FreeLibrary(reference));
}

TEST(WinsimModuleNameTest, OtherExtensionsAndMissingFilesAreNotRenamed) {
  for (const std::string &name : {kProbeDirectory + "/platform_probe.bin", kProbeDirectory + "/absent.dll"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
}

TEST(WinsimModuleNameTest, SystemDirectoryLoadsComeFromTheSystemLibraryDirectories) {
  char directory[MAX_PATH];
  const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(directory), length);
  EXPECT_EQ(access(directory, F_OK), 0) << directory;
  EXPECT_EQ(GetSystemDirectoryA(directory, length), length + 1);  // the size needed

  HMODULE c = LoadLibraryExA("libc.so.6", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(c, nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(c, path, MAX_PATH), 0u);
  EXPECT_EQ(path[0], '/');
  EXPECT_NE(std::string(path).find("libc.so.6"), std::string::npos) << path;
  EXPECT_TRUE(FreeLibrary(c));
}

}  // namespace
}  // namespace torva::test
