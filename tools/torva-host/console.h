// The host's output. Lines come from the main thread, from a background
// read and from the connector's monitor thread (the attach callback), so
// each line is written whole under one lock and flushed at once.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace torva::host {

class Console {
 public:
  Console();

  // A line on standard output.
  void Out(const std::string &line);
  // A line on standard error, after "torva-host: ".
  void Error(const std::string &line);
  // Text without a line end on standard output (the shell's prompt).
  void Prompt(const std::string &text);

  bool StdoutIsTerminal() const { return stdoutIsTerminal_; }
  static bool StdinIsTerminal();

  // "[+1.234 s]": the time since the host started.
  std::string Timestamp() const;

 private:
  std::mutex lock_;
  const bool stdoutIsTerminal_;
  const std::chrono::steady_clock::time_point start_;
};

// Milliseconds since construction.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  long long Milliseconds() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace torva::host
