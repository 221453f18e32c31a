#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>

namespace torva::test {
namespace {

// A file descriptor that closes with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Pipe() {
    int ends[2] = {-1, -1};
    if (pipe(ends) == 0) {
      read.reset(ends[0]);
      write.reset(ends[1]);
    }
  }
  Descriptor read;
  Descriptor write;
};

// Where the child's three standard streams go.
struct ChildStreams {
  int in;
  int out;
  int err;
  bool terminal;  // `in` is a terminal that becomes the child's own
};

pid_t Start(const std::vector<std::string> &arguments, const ChildStreams &streams,
            std::initializer_list<int> parentEnds) {
  std::vector<std::string> argv{HostProgram()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string &argument : argv) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  if (streams.terminal) {
    // A session of its own, with the terminal as its standard streams. The
    // forked child runs one thread until it execs.
    login_tty(streams.in);  // NOLINT(concurrency-mt-unsafe)
  } else {
    dup2(streams.in, STDIN_FILENO);
    dup2(streams.out, STDOUT_FILENO);
  }
  dup2(streams.err, STDERR_FILENO);
  for (const int fd : parentEnds) close(fd);
  execv(pointers[0], pointers.data());
  _exit(127);
}

// Feeds `input` to `in` and collects `out` and `err` until both end, then
// waits for the child.
HostRun Collect(pid_t child, Descriptor &in, Descriptor &out, Descriptor &err, const std::string &input,
                bool closeInputWhenFed) {
  HostRun run;
  if (child < 0) return run;
  // The host may stop reading its input early (quit): no SIGPIPE then.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  bool fed = input.empty();
  if (fed && closeInputWhenFed) in.Close();
  pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {-1, POLLOUT, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    fds[2].fd = fed ? -1 : in.get();
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else {
        fds[i].fd = -1;  // its end, or EIO once a terminal's last user has gone
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t count = write(in.get(), input.data() + written, input.size() - written);
      if (count > 0) written += static_cast<size_t>(count);
      fed = count <= 0 || written == input.size();
      if (fed && closeInputWhenFed) in.Close();
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

HostRun RunHost(const std::vector<std::string> &arguments, const std::string &input) {
  Pipe in, out, err;
  const pid_t child =
      Start(arguments, {in.read.get(), out.write.get(), err.write.get(), false},
            {in.read.get(), in.write.get(), out.read.get(), out.write.get(), err.read.get(), err.write.get()});
  in.read.Close();
  out.write.Close();
  err.write.Close();
  return Collect(child, in.write, out.read, err.read, input, true);
}

HostRun RunHostAtTerminal(const std::vector<std::string> &arguments, const std::string &input) {
  int masterEnd = -1;
  int slaveEnd = -1;
  if (openpty(&masterEnd, &slaveEnd, nullptr, nullptr, nullptr) != 0) return {};
  Descriptor master(masterEnd), slave(slaveEnd);
  Pipe err;
  const pid_t child = Start(arguments, {slave.get(), slave.get(), err.write.get(), true},
                            {master.get(), err.read.get(), err.write.get()});
  slave.Close();
  err.write.Close();
  // Ctrl-D at the start of a line ends the input of a terminal.
  return Collect(child, master, master, err.read, input + "\x04", false);
}

}  // namespace torva::test
