// The owners of the platform handles the connector, the hook library and the
// diagnostic host hold, each a UniqueHandle with its empty value and its
// release call.
#pragma once

#include "platform/unique_handle.h"
#include "platform/win32.h"

namespace torva {

// A kernel object that is null when absent: an event, a thread.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { CloseHandle(handle); }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// A file or device opened by CreateFile, which fails with
// INVALID_HANDLE_VALUE rather than null.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// A loaded module, freed by FreeLibrary.
struct ModuleHandleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle module) { FreeLibrary(module); }
};
using ModuleHandle = UniqueHandle<ModuleHandleTraits>;

// The list of present device interfaces; SetupDiGetClassDevs fails with
// INVALID_HANDLE_VALUE.
struct DeviceInfoListTraits {
  using Handle = HDEVINFO;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle list) { SetupDiDestroyDeviceInfoList(list); }
};
using DeviceInfoList = UniqueHandle<DeviceInfoListTraits>;

// A HID collection's preparsed data, filled in by HidD_GetPreparsedData.
struct PreparsedDataTraits {
  using Handle = PHIDP_PREPARSED_DATA;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle data) { HidD_FreePreparsedData(data); }
};
using PreparsedData = UniqueHandle<PreparsedDataTraits>;

}  // namespace torva
