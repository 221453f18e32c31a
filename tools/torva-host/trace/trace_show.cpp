/*
 * Prints a trace's last session to the console by time and, given an output path, draws the same
 * sorted records; the timeline is already out when drawing fails.
 */
#include "trace/trace_show.h"

#include <algorithm>
#include <set>
#include <vector>

#include "trace/trace_picture.h"
#include "trace/trace_records.h"
#include "usage_error.h"

namespace torva::host {

int RunTraceShow(Console &console, const std::string &path, const std::string &svgPath) {
  std::vector<TraceRecord> records;
  size_t skipped = 0;
  std::string error;
  if (!ReadLastSession(path, records, skipped, error)) {
    console.Error("trace show: " + error);
    return kExitUsage;
  }
  // In time order: the writer's order is the order the records were
  // finished, a call's record coming at its end.
  std::vector<TraceRecord> ordered = records;
  // Stable, so records with equal t keep their file order; a call with t 100 written after a
  // report with t 300 moves ahead of it.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TraceRecord &a, const TraceRecord &b) { return a.t < b.t; });
  // Numbered from the unsorted records: lane 1 is the thread that comes first in the file, not in
  // time.
  const std::map<int64_t, int> lanes = NumberThreads(records);
  for (const TraceRecord &record : ordered) console.Out(DescribeRecord(record, lanes));
  if (skipped > 0) console.Out(std::to_string(skipped) + " line(s) that are no record skipped");
  if (svgPath.empty()) return kExitSuccess;
  if (!DrawTrace(ordered, {}, svgPath)) {
    console.Error("trace show: cannot write \"" + svgPath + "\"");
    return kExitCallFailed;
  }
  console.Out("picture written to " + svgPath);
  return kExitSuccess;
}

}  // namespace torva::host
