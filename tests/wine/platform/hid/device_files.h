// The files that stand for simulated device interfaces. Wine's own HID bus
// cannot be fed here, so each interface is a real, empty file in a directory
// of this process under %TEMP%; its path is the interface's device path. The
// connector opens it with the real CreateFileA (access 0, shared read and
// write), and a handle is mapped back to its interface by the file's identity
// (volume serial number and file index), which GetFileInformationByHandle
// gives for any open handle, also one whose file was deleted since.
#pragma once

#include <string>

#include "platform/win32.h"

namespace torva::wine {

struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity &other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

// The directory of this process's device files, with a trailing backslash:
// %TEMP%\torva-hid-<process id>\ (one per process, so that test programs
// running side by side in one Wine prefix never share a path).
const std::string &DeviceDirectory();

// The path that stands for the system's path of an interface (such as
// "\\?\hid#vid_05f9&pid_2030&col01#7&9e3779b1&0&0001#{4d1e55b2-...}", or
// one a test gave): a file of that name in the device directory, its leading
// "\\?\" left out and the characters a file name cannot hold
// (\ / : * ? " < > |) made '_'.
std::string DevicePathFor(const std::string &given);

// Creates the file (replacing a leftover of an earlier device of that path)
// and reads its identity. False when it cannot be made, e.g. a name above
// the file system's 255 characters, or a path whose earlier file is still
// open and pending deletion.
bool CreateDeviceFile(const std::string &path, FileIdentity *identity);

// Deletes the file. Handles still open on it keep their identity.
void DeleteDeviceFile(const std::string &path);

// The identity of the file behind an open handle; false for a handle that
// is no file.
bool IdentityOfHandle(HANDLE handle, FileIdentity *identity);

// Deletes the device directory and everything in it (at process exit).
void DeleteDeviceDirectory();

}  // namespace torva::wine
