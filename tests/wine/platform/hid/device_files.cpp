#include "hid/device_files.h"

#include <cstring>

namespace torva::wine {
namespace {

constexpr const char kSystemPrefix[] = "\\\\?\\";

std::string MakeDeviceDirectory() {
  char temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string directory(temp, length);
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  directory += "torva-hid-" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(directory.c_str(), nullptr);
  return directory;
}

// Made when hid.dll is loaded (under the loader's lock, so no first use
// needs a guard).
const std::string deviceDirectory = MakeDeviceDirectory();

}  // namespace

const std::string &DeviceDirectory() { return deviceDirectory; }

std::string DevicePathFor(const std::string &given) {
  std::string name =
      given.compare(0, sizeof kSystemPrefix - 1, kSystemPrefix) == 0 ? given.substr(sizeof kSystemPrefix - 1) : given;
  for (char &c : name) {
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) c = '_';
  }
  return DeviceDirectory() + name;
}

bool CreateDeviceFile(const std::string &path, FileIdentity *identity) {
  DeleteFileA(path.c_str());  // a leftover of an earlier device with this path
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(file, identity);
  CloseHandle(file);
  if (!known) DeleteFileA(path.c_str());
  return known;
}

void DeleteDeviceFile(const std::string &path) { DeleteFileA(path.c_str()); }

bool IdentityOfHandle(HANDLE handle, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  return true;
}

void DeleteDeviceDirectory() {
  const std::string &directory = DeviceDirectory();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileA((directory + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(directory.c_str());
}

}  // namespace torva::wine
