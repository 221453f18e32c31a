#include "trace/trace_files.h"

namespace torva::trace {

bool TraceFiles::Open(const PathChar *directory) {
  if (!JoinPath(current_, kPathCapacity, directory, kCurrentFileName)) return false;
  if (!JoinPath(old_, kPathCapacity, directory, kOldFileName)) return false;
  return OpenCurrent();
}

bool TraceFiles::OpenCurrent() {
  file_.reset(OpenForAppend(current_));
  if (!file_) return false;
  std::fseek(file_.get(), 0, SEEK_END);
  size_ = std::ftell(file_.get());
  if (size_ < 0) size_ = 0;
  return true;
}

void TraceFiles::Append(const char *lines, size_t length, const char *header, size_t headerLength) {
  if (!file_) return;
  if (size_ > 0 && size_ + static_cast<long>(length) > fileLimit_) {
    file_.reset();
    MoveOver(current_, old_);
    if (!OpenCurrent()) return;
    std::fwrite(header, 1, headerLength, file_.get());
    size_ += static_cast<long>(headerLength);
  }
  std::fwrite(lines, 1, length, file_.get());
  std::fflush(file_.get());
  size_ += static_cast<long>(length);
}

}  // namespace torva::trace
