#include "console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace torva::host {
namespace {

bool IsTerminal(FILE *stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

Console::Console() : stdoutIsTerminal_(IsTerminal(stdout)), start_(std::chrono::steady_clock::now()) {}

void Console::Out(const std::string &line) {
  std::lock_guard<std::mutex> guard(lock_);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Console::Error(const std::string &line) {
  std::lock_guard<std::mutex> guard(lock_);
  std::fflush(stdout);
  std::fprintf(stderr, "torva-host: %s\n", line.c_str());
  std::fflush(stderr);
}

void Console::Prompt(const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

bool Console::StdinIsTerminal() { return IsTerminal(stdin); }

std::string Console::Timestamp() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "[+%lld.%03lld s]", ms / 1000, ms % 1000);
  return text;
}

long long Stopwatch::Milliseconds() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace torva::host
