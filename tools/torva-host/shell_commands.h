// One line of the shell at a time: the connector calls, the shell's own
// commands and the simulator's. Bad input raises a UsageError.
#pragma once

#include <mutex>
#include <string>

#include "background_read.h"
#include "host_world.h"

namespace torva::host {

enum class LineResult { kSucceeded, kCallFailed, kQuit };

class ShellCommands {
 public:
  // `interactive`: lines come from a terminal, so every read runs in the
  // background and the prompt stays usable while it waits.
  ShellCommands(HostWorld &world, bool interactive) : world_(world), interactive_(interactive) {}

  LineResult Run(const std::string &line);

  // The prompt, before the shell waits for a line. A background read that
  // ends meanwhile prints its lines below it and shows it again; one that
  // ends while a line runs leaves the prompt to the shell.
  void Prompt();

  // At the end of the input: closes a session that is still owed its Close
  // (which ends a waiting read) and waits for a background read. False when
  // that Close failed to close a whole session or any background read
  // failed.
  bool Finish();

  // The line as it is echoed: a swipe's text masked.
  static std::string Echo(const std::string &line);

 private:
  bool Read(const std::vector<std::string> &arguments, bool background);
  void Status();
  void PromptAgain();
  void LeavePrompt();

  HostWorld &world_;
  const bool interactive_;
  std::mutex promptLock_;
  bool promptShown_ = false;  // the shell waits for a line below its prompt
  BackgroundRead background_;
};

}  // namespace torva::host
