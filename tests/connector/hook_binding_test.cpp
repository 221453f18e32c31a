// Where the connector finds its hook library: a library only in the system
// directory is loaded by its full path, on the simulated machine (where
// LoadLibraryExA's search flags are made to fail, as on older Windows) and
// under Wine alike; one only in the current directory or on PATH never is.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "connector/hook_library.h"
#include "support/connector_install.h"
#include "support/scratch_directory.h"

#ifndef _WIN32
#include <unistd.h>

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

// Makes `directory` the current directory and the first entry of PATH, the
// two places a plain library name would be searched, until destroyed.
class PlantedSearchPlaces {
 public:
  explicit PlantedSearchPlaces(const std::string &directory) {
    const char *path = std::getenv("PATH");
    previousPath_ = path != nullptr ? path : "";
#ifdef _WIN32
    GetCurrentDirectoryA(sizeof previousDirectory_, previousDirectory_);
    SetCurrentDirectoryA(directory.c_str());
    SetEnvironmentVariableA("PATH", (directory + ";" + previousPath_).c_str());
#else
    if (getcwd(previousDirectory_, sizeof previousDirectory_) == nullptr) previousDirectory_[0] = '\0';
    if (chdir(directory.c_str()) != 0) ADD_FAILURE() << "cannot enter " << directory;
    // Only the test's own thread runs while PATH changes, here and below.
    setenv("PATH", (directory + ":" + previousPath_).c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
#endif
  }
  ~PlantedSearchPlaces() {
#ifdef _WIN32
    SetCurrentDirectoryA(previousDirectory_);
    SetEnvironmentVariableA("PATH", previousPath_.c_str());
#else
    if (chdir(previousDirectory_) != 0) ADD_FAILURE() << "cannot return to " << previousDirectory_;
    setenv("PATH", previousPath_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
#endif
  }
  PlantedSearchPlaces(const PlantedSearchPlaces &) = delete;
  PlantedSearchPlaces &operator=(const PlantedSearchPlaces &) = delete;

 private:
  char previousDirectory_[4096] = {};
  std::string previousPath_;
};

TEST(HookLibraryPlaces, ALibraryOnlyInTheCurrentDirectoryOrOnPathIsNeverLoaded) {
  ScratchDirectory planted;
  const std::string fileName = ModuleFileName("TorvaPlantedProbe");
  ASSERT_TRUE(CopyFile(HookLibraryFile(HookLibrary::Recording), planted.Path() + fileName));
  PlantedSearchPlaces places(planted.Path());
#ifdef _WIN32
  // The plant works: a plain name finds it there.
  HMODULE found = LoadLibraryA("TorvaPlantedProbe.dll");
  EXPECT_NE(found, nullptr);
  if (found != nullptr) FreeLibrary(found);
#endif
  EXPECT_EQ(LoadFromTrustedPlaces("TorvaPlantedProbe.dll"), nullptr);
}

}  // namespace
}  // namespace torva::test
