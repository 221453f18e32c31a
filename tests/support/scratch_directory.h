// A fresh, empty directory for one test, removed with everything in it when
// the object goes.
#pragma once

#include <string>

namespace torva::test {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  // The directory's path with a trailing separator.
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

// The directory of the running test program, with a trailing separator. The
// build puts every library and program there.
std::string BuildDirectory();

// The file name a module has on this platform: "Name.dll" or "libName.so".
std::string ModuleFileName(const std::string &name);

// Copies `from` to `to`, replacing it; false on failure.
bool CopyFile(const std::string &from, const std::string &to);

}  // namespace torva::test
