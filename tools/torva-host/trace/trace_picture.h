// A session trace drawn as an SVG picture: a lane per thread, each call a
// bar as long as it took (red when its replay diverged), reports as ticks,
// device and power events, supervisor actions, callbacks and swipes as marks,
// a time axis in milliseconds and a legend.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "trace/trace_records.h"

namespace torva::host {

// Writes the picture to `path`; false when the file cannot be written.
bool DrawTrace(const std::vector<TraceRecord> &records, const std::set<size_t> &divergentLines,
               const std::string &path);

}  // namespace torva::host
