// Whether the trace is on, and where it goes. Two values beside DELAY under
// HKEY_LOCAL_MACHINE\SOFTWARE\opos_common\torva, read at every Open:
// - "TRACE" (REG_DWORD): nonzero switches the trace on; absent or 0, off.
// - "TRACEDIR" (REG_SZ), optional: the directory for the trace's files. It
//   must be an absolute path without "." or ".." components and without
//   control characters; any other value switches the trace off rather than
//   writing somewhere unintended. Absent, the files go beside the
//   connector's own module file.
// Only an administrator can write below HKEY_LOCAL_MACHINE, so nothing a
// host passes or a keyboard sends can steer where the trace is written.
#pragma once

#include "platform/module_directory.h"

namespace torva::trace {

constexpr const char *kTraceValueName = "TRACE";
constexpr const char *kTraceDirectoryValueName = "TRACEDIR";

// True when the trace is on, with its directory (ending with a separator)
// in `directory`.
bool TraceDirectoryIfOn(PathChar *directory, DWORD size);

// Whether `path` may name the trace's directory (see above).
bool IsAcceptableTraceDirectory(const char *path);

}  // namespace torva::trace
