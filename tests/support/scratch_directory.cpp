#include "support/scratch_directory.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/win32.h"

namespace torva::test {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  static std::atomic<int> sequence{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path path = fs::temp_directory_path() / ("torva-test-" + std::to_string(GetCurrentThreadId()) + "-" +
                                                     std::to_string(stamp) + "-" + std::to_string(sequence++));
  fs::create_directories(path);
  path_ = path.string();
  path_ += static_cast<char>(fs::path::preferred_separator);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string BuildDirectory() {
  char path[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string directory(path, length);
  directory.resize(directory.find_last_of("\\/") + 1);
  return directory;
}

std::string ModuleFileName(const std::string &name) {
#ifdef _WIN32
  return name + ".dll";
#else
  return "lib" + name + ".so";
#endif
}

bool CopyFile(const std::string &from, const std::string &to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return !error;
}

}  // namespace torva::test
