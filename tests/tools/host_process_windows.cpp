#include <windows.h>

#include <thread>

#include "host_process.h"

namespace torva::test {
namespace {

// A handle that closes with the object.
class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE get() const { return handle_; }
  HANDLE *out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The child's end is inherited, the parent's is not.
bool MakePipe(Handle &read, Handle &write, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(read.out(), write.out(), &inherit, 0)) return false;
  return SetHandleInformation(childReads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Everything until the pipe's end, with the C runtime's "\r\n" line ends
// back to "\n".
std::string Drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    for (DWORD i = 0; i < count; ++i) {
      if (buffer[i] == '\n' && !text.empty() && text.back() == '\r') text.pop_back();
      text += buffer[i];
    }
  }
  return text;
}

// Each argument in double quotes; the tests' arguments hold no quotes.
std::string CommandLine(const std::vector<std::string> &arguments) {
  std::string line = "\"" + HostProgram() + "\"";
  for (const std::string &argument : arguments) line += " \"" + argument + "\"";
  return line;
}

}  // namespace

HostRun RunHost(const std::vector<std::string> &arguments, const std::string &input) {
  HostRun run;
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!MakePipe(inRead, inWrite, true) || !MakePipe(outRead, outWrite, false) || !MakePipe(errRead, errWrite, false)) {
    return run;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION process{};
  std::string line = CommandLine(arguments);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) return run;
  CloseHandle(process.hThread);
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  std::thread errReader([&] { run.err = Drain(errRead.get()); });
  DWORD written = 0;
  if (!input.empty()) WriteFile(inWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  inWrite.Close();
  run.out = Drain(outRead.get());
  errReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  run.exitCode = static_cast<int>(exitCode);
  return run;
}

}  // namespace torva::test
