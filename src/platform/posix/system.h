// The clock, the environment, the command interpreter and the processes of
// this host on POSIX.
#pragma once

#include <string>

#include "platform/platform.h"

namespace callroll {

// The local time of the process's time zone (TZ).
class PosixClock : public Clock {
 public:
  // Fails with fail::kDeviceIoError when the time cannot be had.
  Status now(ClockTime* time) override;
  // CLOCK_MONOTONIC (posix/waits.h).
  long long elapsedMs() override;
};

// True when no process of this host has the id `pid`: kill(pid, 0) answers
// ESRCH. A process that may not be signalled (another user's) exists; an id
// that no single process can have (0 or less, or beyond pid_t) is never
// known gone.
bool processGone(long pid);

class PosixEnvironment : public Environment {
 public:
  // Entries in the order of the process environment (environ), read afresh
  // on every call; asked for in order (1, 2, 3, ...) each costs the same
  // whatever its number.
  bool entry(int number, std::string* entry) override;

  // Runs `/bin/sh -c commandLine` in a child process that inherits the
  // standard input, output and error, and waits for it to end. The local
  // keyboard has its usual terminal mode while the child runs. Fails with
  // fail::kDeviceUnavailable when no child process can be made; the
  // command's own outcome, and a shell that cannot be started, are not
  // reported.
  Status runCommand(const std::string& commandLine) override;

 private:
  // The environment array of the last entry found, and that entry's number.
  char** walked_ = nullptr;
  int walkedTo_ = 0;
};

}  // namespace callroll
