// `trace show FILE [--svg OUT]`: the last session of a trace as a timeline,
// one line per record (calls, reports, searches, events, supervisor actions,
// callbacks), each thread's records indented by its lane, and optionally as
// a picture (trace_picture.h).
#pragma once

#include <string>

#include "console.h"

namespace torva::host {

int RunTraceShow(Console &console, const std::string &path, const std::string &svgPath);

}  // namespace torva::host
