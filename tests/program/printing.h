// Running the program with arguments and collecting what it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/board_scenario_support.h"

namespace callroll {

struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in `folder` with `arguments`, standard input from
// /dev/null, and collects what it prints on standard output and error.
inline Printed runPrinting(const fs::path& folder,
                           const std::vector<std::string>& arguments,
                           const fs::path& console) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  DoorCommand command(arguments, console);
  std::string dir = folder.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || ::dup2(null, 0) < 0 ||
        ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
      _exit(127);
    command.exec();
  }
  ::close(out[1]);
  ::close(err[1]);
  Printed printed;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, kScenarioDeadlineMs) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? printed.out : printed.err).append(buffer, n);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  ::waitpid(pid, &printed.status, 0);
  return printed;
}

inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace callroll
