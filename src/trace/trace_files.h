// The trace's two bounded files in one directory: "torva-trace.jsonl", the
// one being written, and "torva-trace.old.jsonl", the one before it. When the
// current file would grow past kFileLimit it becomes the old one (the older
// one is overwritten) and a new current file is begun, so the trace never
// takes more than twice kFileLimit on the disk. Used by the writer thread
// alone.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/module_directory.h"
#include "platform/plain_file.h"

namespace torva::trace {

constexpr const char *kCurrentFileName = "torva-trace.jsonl";
constexpr const char *kOldFileName = "torva-trace.old.jsonl";
constexpr long kFileLimit = 8L * 1024 * 1024;

class TraceFiles {
 public:
  explicit TraceFiles(long fileLimit = kFileLimit) : fileLimit_(fileLimit) {}

  // `directory` ends with a separator. False when the current file cannot be
  // opened there.
  bool Open(const PathChar *directory);

  // Appends whole lines; `header` goes first into every file begun for them.
  void Append(const char *lines, size_t length, const char *header, size_t headerLength);

  void Close() { file_.reset(); }

 private:
  bool OpenCurrent();

  PathChar current_[kPathCapacity] = {};
  PathChar old_[kPathCapacity] = {};
  std::unique_ptr<std::FILE, PlainFileCloser> file_;
  long fileLimit_;
  long size_ = 0;
};

}  // namespace torva::trace
