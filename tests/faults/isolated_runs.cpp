#include "isolated_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Set when a sanitizer (ThreadSanitizer, AddressSanitizer, UBSan) reports an
// error: a child ends with _exit, which skips the exit code a report would
// otherwise give, so the report is made part of the child's result.
std::atomic<bool> sanitizerReported{false};

}  // namespace

// The sanitizers' hook for the summary line of each report.
extern "C" void __sanitizer_report_error_summary(const char *summary) {
  sanitizerReported.store(true);
  std::fprintf(stderr, "%s\n", summary);
}

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int pipe = -1;
  size_t job = 0;
  Clock::time_point deadline;
  std::string received;
};

void WriteAll(int fd, const std::string &text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t now = write(fd, text.data() + written, text.size() - written);
    if (now <= 0) return;
    written += static_cast<size_t>(now);
  }
}

// Takes what the child has written so far; a report larger than the pipe
// holds is read while the child still writes.
void Drain(Child &child) {
  char buffer[4096];
  for (;;) {
    const ssize_t now = read(child.pipe, buffer, sizeof buffer);
    if (now <= 0) return;
    child.received.append(buffer, static_cast<size_t>(now));
  }
}

Child Start(const std::function<std::string()> &job, size_t index, int deadlineSeconds) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    std::string report = job();
    if (sanitizerReported.load()) report += " (a sanitizer reported an error)";
    WriteAll(ends[1], report);
    close(ends[1]);
    _exit(0);
  }
  close(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  Child child;
  child.pid = pid;
  child.pipe = ends[0];
  child.job = index;
  child.deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
  return child;
}

}  // namespace

std::string IsolatedRun::Describe() const {
  switch (end) {
    case End::Finished:
      return report;
    case End::Crashed:
      if (WIFSIGNALED(status)) return "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
      return "crashed (exit code " + std::to_string(WEXITSTATUS(status)) + ", a sanitizer's report or an abort)";
    case End::HungAndKilled:
      return "hung (killed at its deadline)";
  }
  return {};
}

std::vector<IsolatedRun> RunIsolated(const std::vector<std::function<std::string()>> &jobs, int parallel,
                                     int deadlineSeconds) {
  std::vector<IsolatedRun> results(jobs.size());
  std::vector<Child> running;
  size_t next = 0;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
      Child child = Start(jobs[next], next, deadlineSeconds);
      if (child.pid < 0) {
        results[next].end = IsolatedRun::End::Crashed;
      } else {
        running.push_back(child);
      }
      ++next;
    }
    for (auto child = running.begin(); child != running.end();) {
      Drain(*child);
      int status = 0;
      pid_t ended = waitpid(child->pid, &status, WNOHANG);
      IsolatedRun &result = results[child->job];
      if (ended == 0 && Clock::now() > child->deadline) {
        kill(child->pid, SIGKILL);
        waitpid(child->pid, &status, 0);
        result.end = IsolatedRun::End::HungAndKilled;
        ended = child->pid;
      } else if (ended == child->pid) {
        Drain(*child);
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        result.end = clean ? IsolatedRun::End::Finished : IsolatedRun::End::Crashed;
        result.status = status;
        result.report = child->received;
      }
      if (ended != 0) {
        close(child->pipe);
        child = running.erase(child);
      } else {
        ++child;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return results;
}

}  // namespace torva::test
