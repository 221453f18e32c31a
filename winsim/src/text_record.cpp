/*
 * Appends to, clears and copies out one string under its lock.
 */
#include "text_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace winsim {

void TextRecord::Append(const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  text_ += text;
  // Looked up on each append; echoing under the lock keeps stderr in the record's order.
  const char *echo = std::getenv(echoVariable_);
  if (echo != nullptr && echo[0] != '\0') std::fputs(text.c_str(), stderr);
}

void TextRecord::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  text_.clear();
}

int TextRecord::CopyOut(char *buffer, unsigned capacity) {
  std::lock_guard<std::mutex> guard(lock_);
  return CopyOutText(text_, buffer, capacity);
}

int CopyOutText(const std::string &text, char *buffer, unsigned capacity) {
  // Capacity 4 turns "hello" into "hel" plus the NUL and returns 5. Testing for 0 also keeps
  // `capacity - 1` from wrapping.
  if (buffer != nullptr && capacity > 0) {
    const size_t copied = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace winsim
