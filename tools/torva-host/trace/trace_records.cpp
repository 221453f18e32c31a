/*
 * Reads a trace file line by line into records, keeps those of the last session, and turns single
 * records into one-line descriptions. Each line is parsed on its own into a map of strings and a
 * map of integers, so a broken line costs only itself. The text functions look fields up by key
 * and choose their wording by the event's name. Thread numbers are worked out separately from the
 * finished list and passed in by the caller.
 */
#include "trace_records.h"

#include <cstdio>
#include <fstream>

namespace torva::host {
namespace {

void SkipBlanks(const std::string &text, size_t &at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
}

// Expects `at` on the opening quote and leaves it just past the closing one. After a failure both
// `at` and `out` may be half advanced, so the caller has to give up the line.
bool ParseString(const std::string &text, size_t &at, std::string &out) {
  if (at >= text.size() || text[at] != '"') return false;
  ++at;
  out.clear();
  while (at < text.size() && text[at] != '"') {
    char c = text[at++];
    if (c == '\\') {
      if (at >= text.size()) return false;
      const char escaped = text[at++];
      switch (escaped) {
        case 'u': {
          if (at + 4 > text.size()) return false;
          c = static_cast<char>(std::stoi(text.substr(at, 4), nullptr, 16) & 0xFF);
          at += 4;
          break;
        }
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        default:
          c = escaped;  // \" \\ \/
      }
    }
    out += c;
  }
  if (at >= text.size()) return false;
  ++at;
  return true;
}

bool ParseNumber(const std::string &text, size_t &at, int64_t &out) {
  const size_t start = at;
  if (at < text.size() && text[at] == '-') ++at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // No digits, or a lone minus, is no number. A fraction such as 1.5 passes here as 1, but
  // ParseRecord then meets the point where it wants a comma or a brace and rejects the line.
  if (at == start || (at == start + 1 && text[start] == '-')) return false;
  out = std::stoll(text.substr(start, at - start));
  return true;
}

// One flat JSON object of strings and integers.
bool ParseRecord(const std::string &text, TraceRecord &record) {
  size_t at = 0;
  SkipBlanks(text, at);
  if (at >= text.size() || text[at++] != '{') return false;
  for (;;) {
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == '}') break;
    std::string key;
    if (!ParseString(text, at, key)) return false;
    SkipBlanks(text, at);
    if (at >= text.size() || text[at++] != ':') return false;
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == '"') {
      std::string value;
      if (!ParseString(text, at, value)) return false;
      // A repeated key keeps its last value. Strings and integers live in separate maps, so the
      // value's form decides which lookup finds it.
      record.texts[key] = value;
    } else {
      int64_t value = 0;
      if (!ParseNumber(text, at, value)) return false;
      record.numbers[key] = value;
    }
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    // Parsing ends at the closing brace; whatever follows it on the line is not looked at.
    if (at < text.size() && text[at] == '}') break;
    return false;
  }
  record.event = record.Text("ev");
  record.t = record.Number("t");
  record.thread = record.Number("th");
  // An object without an event name, the empty one included, counts as unreadable.
  return !record.event.empty();
}

std::string Milliseconds(int64_t us) {
  char text[32];
  // The sign and the width of 10 keep the column straight up to +99999.999; 1234567 us gives
  // "+1234.567 ms" after one blank.
  std::snprintf(text, sizeof text, "%+10.3f ms", static_cast<double>(us) / 1000.0);
  return text;
}

// "301 ms", or "0.054 ms" below a millisecond.
std::string Duration(int64_t us) {
  // Whole milliseconds are cut, not rounded: 1999 us gives "1 ms".
  if (us >= 1000) return std::to_string(us / 1000) + " ms";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(us) / 1000.0);
  return text;
}

std::string CallText(const TraceRecord &record) {
  const std::string function = record.Text("fn");
  std::string arguments;
  if (function == "Open") arguments = "\"" + record.Text("name") + "\"";
  if (function == "Write") arguments = record.Text("data");
  if (function == "Read") {
    arguments = std::to_string(record.Number("timeout")) + " ms, " + std::to_string(record.Number("capacity"));
  }
  if (function == "Interrupt") arguments = std::to_string(record.Number("code"));
  if (function == "Register") arguments = record.Number("callback") != 0 ? "callback" : "NULL";
  // Comes after the tests by function name, so a recorded "arg" replaces whatever they chose.
  if (record.Has("arg")) arguments = std::to_string(record.Number("arg"));
  std::string text = function + "(" + arguments + ") -> " + std::to_string(record.Number("result")) + ", last error " +
                     std::to_string(record.Number("error")) + ", " + Duration(record.Number("dur"));
  if (record.Has("answer")) text += ", answer " + record.Text("answer");
  if (record.Has("card")) text += ", card " + record.Text("card");
  return text;
}

}  // namespace

// A missing key and an empty string look the same here. A value stored as an integer is not found
// either.
std::string TraceRecord::Text(const std::string &key) const {
  const auto found = texts.find(key);
  return found != texts.end() ? found->second : std::string();
}

int64_t TraceRecord::Number(const std::string &key, int64_t fallback) const {
  const auto found = numbers.find(key);
  return found != numbers.end() ? found->second : fallback;
}

// Line numbers count from the start of the file, across earlier sessions and unreadable lines, so
// they match the file itself. `skipped` covers the whole file too, blank lines included. If the
// file cannot be opened, `records` and `skipped` stay as they were.
bool ReadLastSession(const std::string &path, std::vector<TraceRecord> &records, size_t &skipped, std::string &error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot open \"" + path + "\"";
    return false;
  }
  records.clear();
  skipped = 0;
  size_t number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    TraceRecord record;
    record.line = number;
    if (!ParseRecord(line, record)) {
      ++skipped;
      continue;
    }
    // Clearing before the push makes the header the first record of its session, which the check
    // after the loop relies on.
    if (record.event == "trace") records.clear();  // a later session begins
    records.push_back(record);
  }
  if (records.empty() || records.front().event != "trace") {
    error = "\"" + path + "\" holds no session trace";
    return false;
  }
  return true;
}

// Numbers threads from 1 by first appearance: IDs 812, 44, 812 give 812 the number 1 and 44 the
// number 2, as emplace leaves a known key alone. The map itself is sorted by ID, not by number.
std::map<int64_t, int> NumberThreads(const std::vector<TraceRecord> &records) {
  std::map<int64_t, int> lanes;
  for (const TraceRecord &record : records) {
    if (record.event == "trace" || record.event == "lost" || record.event == "end") continue;
    lanes.emplace(record.thread, static_cast<int>(lanes.size()) + 1);
  }
  return lanes;
}

std::string DescribeRecord(const TraceRecord &record, const std::map<int64_t, int> &lanes) {
  const auto lane = lanes.find(record.thread);
  // A thread missing from `lanes` shows as "--" and gets no indent; thread 3 is indented by four
  // blanks.
  const std::string thread = lane != lanes.end() ? "t" + std::to_string(lane->second) : "--";
  std::string text = "#" + std::to_string(record.line) + "  " + Milliseconds(record.t) + "  [" + thread + "]  ";
  // Lanes side by side: each thread's records indented by its number.
  if (lane != lanes.end()) text += std::string(static_cast<size_t>(lane->second - 1) * 2, ' ');
  const std::string &event = record.event;
  if (event == "call") return text + CallText(record);
  if (event == "report") {
    return text + "report " + record.Text("dir") + " " + record.Text("hex") + (record.Number("ok") ? "" : " (failed)");
  }
  if (event == "search") {
    char ids[64];
    std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(record.Number("vendor")),
                  static_cast<unsigned>(record.Number("product")));
    if (record.Number("found") == 0) return text + "search for " + ids + ": not found";
    return text + "search for " + ids + ": found, " + std::to_string(record.Number("reportLength")) +
           "-byte reports, DELAY " + std::to_string(record.Number("delay")) + " ms, " + record.Text("path");
  }
  if (event == "heard") return text + "monitor heard " + record.Text("event");
  if (event == "supervisor") return text + "supervisor on " + record.Text("on") + ": " + record.Text("action");
  if (event == "callback") {
    return text + "callback(state " + std::to_string(record.Number("state")) + ") returned " +
           std::to_string(record.Number("returned"));
  }
  if (event == "lost") return text + std::to_string(record.Number("count")) + " record(s) lost (buffer full)";
  if (event == "trace") {
    return text + "trace of a " + record.Text("platform") + " " + std::to_string(record.Number("bits")) +
           "-bit connector" + (record.Number("callback") ? ", attach callback registered" : "");
  }
  if (event == "end") return text + "end of the trace";
  // An event with no wording of its own still shows up, by its bare name.
  return text + event;
}

}  // namespace torva::host
