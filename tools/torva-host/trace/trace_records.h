// A session trace as the connector writes it (one JSON object per line),
// read back into records: each with its line number in the file, its time,
// thread and kind, and its other fields as text or numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torva::host {

struct TraceRecord {
  size_t line = 0;  // 1-based, in the file
  int64_t t = 0;    // microseconds since the trace started
  int64_t thread = 0;
  std::string event;  // "call", "report", "search", "heard", "supervisor", "callback", ...
  std::map<std::string, std::string> texts;
  std::map<std::string, int64_t> numbers;

  std::string Text(const std::string &key) const;
  int64_t Number(const std::string &key, int64_t fallback = 0) const;
  bool Has(const std::string &key) const { return texts.count(key) != 0 || numbers.count(key) != 0; }
};

// The records of the last session in the file (from its last "trace"
// record on), in file order. Lines that are not records are skipped and
// counted in `skipped`. False, with `error` saying why, when the file
// cannot be read or holds no session.
bool ReadLastSession(const std::string &path, std::vector<TraceRecord> &records, size_t &skipped, std::string &error);

// One record as a line of text: "#12  +301.245 ms  [t3]  Read(...) -> ...".
std::string DescribeRecord(const TraceRecord &record, const std::map<int64_t, int> &lanes);

// Numbers the threads 1, 2, ... in the order they first appear.
std::map<int64_t, int> NumberThreads(const std::vector<TraceRecord> &records);

}  // namespace torva::host
