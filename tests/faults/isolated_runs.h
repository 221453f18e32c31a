// Runs jobs each in a child process of its own, a few at a time, so that a
// job that crashes or hangs fails alone, and a slow table runs in parallel.
// A job returns its report as text; the child writes it to a pipe and ends
// at once, without running static destructors.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace torva::test {

struct IsolatedRun {
  enum class End { Finished, Crashed, HungAndKilled };
  End end = End::Finished;
  std::string report;  // what the job returned (Finished only)
  int status = 0;      // the child's wait status (Crashed only)
  std::string Describe() const;
};

// Runs every job, at most `parallel` at once; a job still running after
// `deadlineSeconds` is killed. The results are in the jobs' order.
std::vector<IsolatedRun> RunIsolated(const std::vector<std::function<std::string()>> &jobs, int parallel,
                                     int deadlineSeconds);

}  // namespace torva::test
