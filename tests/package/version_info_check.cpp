// Reads the VERSIONINFO resource of the package's three Windows files through
// version.dll, as Explorer's Details tab and installers do, and compares it
// with the version the host's header states and the names each file must
// carry.
//   package_version_info_check <directory holding the DLLs and torva-host.exe>
// Prints every difference; exits 0 when there is none.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "torva/connector.h"

namespace {

struct ExpectedFile {
  const char *fileName;
  const char *description;
  DWORD fileType;
};

const ExpectedFile kFiles[] = {
    {"torvaConnector.dll", "torvaConnector host library", VFT_DLL},
    {"TorvaKeyHook.dll", "torvaConnector keyboard-hook library", VFT_DLL},
    {"torva-host.exe", "torvaConnector diagnostic host", VFT_APP},
};

const char kCompany[] = "The torvaConnector developers";
const char kCopyright[] = "Copyright (c) 2026 The torvaConnector developers";
const DWORD kVersionMs = (TORVA_CONNECTOR_VERSION_MAJOR << 16) | TORVA_CONNECTOR_VERSION_MINOR;
const DWORD kVersionLs = TORVA_CONNECTOR_VERSION_PATCH << 16;

class Checker {
 public:
  explicit Checker(const std::string &file) : file_(file) {}

  void Expect(bool ok, const std::string &what) {
    if (ok) return;
    std::printf("%s: %s\n", file_.c_str(), what.c_str());
    ++failures_;
  }
  int failures() const { return failures_; }

 private:
  std::string file_;
  int failures_ = 0;
};

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// A string of the US English, Unicode block, or "(missing)".
std::string StringValue(const std::vector<char> &info, const char *name) {
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  void *value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr) return "(missing)";
  return std::string(static_cast<const char *>(value));
}

int CheckFile(const std::string &directory, const ExpectedFile &expected) {
  const std::string path = directory + "\\" + expected.fileName;
  Checker check(expected.fileName);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  check.Expect(size != 0, "no version resource (error " + std::to_string(GetLastError()) + ")");
  if (size == 0) return check.failures();
  std::vector<char> info(size);
  check.Expect(GetFileVersionInfoA(path.c_str(), 0, size, info.data()) != 0, "GetFileVersionInfoA failed");

  void *value = nullptr;
  UINT length = 0;
  const bool hasFixed = VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO);
  check.Expect(hasFixed, "no fixed file information");
  if (hasFixed) {
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    check.Expect(fixed->dwSignature == 0xFEEF04BD, "fixed file information has signature " + Hex(fixed->dwSignature));
    check.Expect(fixed->dwFileVersionMS == kVersionMs && fixed->dwFileVersionLS == kVersionLs,
                 "FILEVERSION is " + Hex(fixed->dwFileVersionMS) + " " + Hex(fixed->dwFileVersionLS));
    check.Expect(fixed->dwProductVersionMS == kVersionMs && fixed->dwProductVersionLS == kVersionLs,
                 "PRODUCTVERSION is " + Hex(fixed->dwProductVersionMS) + " " + Hex(fixed->dwProductVersionLS));
    check.Expect(fixed->dwFileType == expected.fileType, "FILETYPE is " + std::to_string(fixed->dwFileType));
    check.Expect(fixed->dwFileOS == VOS_NT_WINDOWS32, "FILEOS is " + Hex(fixed->dwFileOS));
    // The build's flags (none for a release, VS_FF_DEBUG for a Debug build),
    // within the mask that says all six are meaningful.
    check.Expect(fixed->dwFileFlagsMask == VS_FFI_FILEFLAGSMASK, "FILEFLAGSMASK is " + Hex(fixed->dwFileFlagsMask));
    check.Expect(fixed->dwFileFlags == TORVA_EXPECTED_FILE_FLAGS, "FILEFLAGS is " + Hex(fixed->dwFileFlags));
    check.Expect(fixed->dwFileSubtype == VFT2_UNKNOWN, "FILESUBTYPE is " + Hex(fixed->dwFileSubtype));
  }

  const bool hasTranslation =
      VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 2 * sizeof(WORD);
  check.Expect(hasTranslation, "no Translation entry");
  if (hasTranslation) {
    const WORD *translation = static_cast<const WORD *>(value);
    check.Expect(translation[0] == 0x0409 && translation[1] == 1200,
                 "Translation is " + std::to_string(translation[0]) + ", " + std::to_string(translation[1]));
  }

  const std::string internalName = std::string(expected.fileName).substr(0, std::string(expected.fileName).rfind('.'));
  const struct {
    const char *name;
    std::string wanted;
  } strings[] = {
      {"CompanyName", kCompany},
      {"FileDescription", expected.description},
      {"FileVersion", TORVA_CONNECTOR_VERSION},
      {"InternalName", internalName},
      {"LegalCopyright", kCopyright},
      {"OriginalFilename", expected.fileName},
      {"ProductName", "torvaConnector"},
      {"ProductVersion", TORVA_CONNECTOR_VERSION},
  };
  for (const auto &entry : strings) {
    const std::string actual = StringValue(info, entry.name);
    check.Expect(actual == entry.wanted,
                 std::string(entry.name) + " is \"" + actual + "\", expected \"" + entry.wanted + "\"");
  }
  return check.failures();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::printf("usage: package_version_info_check <directory>\n");
    return 2;
  }
  int failures = 0;
  for (const ExpectedFile &file : kFiles) failures += CheckFile(argv[1], file);
  if (failures == 0) std::printf("version resources as expected (%s)\n", TORVA_CONNECTOR_VERSION);
  return failures == 0 ? 0 : 1;
}
