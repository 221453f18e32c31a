// The process's namespace of kernel objects. Events, semaphores and mutexes
// share it: a name names at most one object, of one type, for as long as the
// object lives (its last handle closed, the name is free again).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "handles.h"

namespace winsim {

// The object of that name, or null when no live object has it.
std::shared_ptr<Object> FindNamedObject(const std::string &name);

// The object of that name when one lives (`*existed` true), else the object
// `make()` returns, registered under the name (`*existed` false). The lookup
// and the registration are one step, so two threads creating the same name
// end up with one object.
std::shared_ptr<Object> FindOrAddNamedObject(const std::string &name,
                                             const std::function<std::shared_ptr<Object>()> &make, bool *existed);

// Create*A for a kernel object of type T: a NULL or empty name makes an
// unnamed object; an existing name of type T opens that object (last error
// ERROR_ALREADY_EXISTS, `make` not called); a name of another type fails
// (NULL, ERROR_INVALID_HANDLE). Sets the last error to 0 for a new object.
template <class T>
HANDLE CreateKernelObject(const char *name, const std::function<std::shared_ptr<T>()> &make) {
  if (name == nullptr || name[0] == '\0') {
    HANDLE handle = InsertHandle(make());
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  std::shared_ptr<Object> object = FindOrAddNamedObject(
      name, [&make] { return make(); }, &existed);
  if (!std::dynamic_pointer_cast<T>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE handle = InsertHandle(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Open*A for a kernel object of type T: a new handle to the named object, or
// NULL with ERROR_FILE_NOT_FOUND (no such name), ERROR_INVALID_HANDLE (a name
// of another type) or ERROR_INVALID_PARAMETER (no name).
template <class T>
HANDLE OpenKernelObject(const char *name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Object> object = FindNamedObject(name);
  if (!object) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!std::dynamic_pointer_cast<T>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return InsertHandle(std::move(object));
}

}  // namespace winsim
