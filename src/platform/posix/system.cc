#include "platform/posix/system.h"

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/terminal.h"
#include "platform/posix/waits.h"

extern char** environ;

namespace callroll {

Status PosixClock::now(ClockTime* time) {
  time_t seconds = ::time(nullptr);
  struct tm local;
  if (seconds == static_cast<time_t>(-1) || !::localtime_r(&seconds, &local))
    return Status::Fail(fail::kDeviceIoError);
  time->month = local.tm_mon + 1;
  time->day = local.tm_mday;
  time->hour = local.tm_hour;
  time->minute = local.tm_min;
  return Status();
}

long long PosixClock::elapsedMs() { return monotonicMs(); }

bool processGone(long pid) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool PosixEnvironment::entry(int number, std::string* entry) {
  if (number < 1 || environ == nullptr) return false;
  // The entries before the one asked for must all be there. A walk through
  // them in order has seen those already at its last step, so that the
  // whole walk costs the size of the environment once, not its square.
  int from = environ == walked_ && number == walkedTo_ + 1 ? number - 1 : 0;
  for (int i = from; i < number; ++i) {
    if (environ[i] == nullptr) {
      walked_ = nullptr;
      return false;
    }
  }
  walked_ = environ;
  walkedTo_ = number;
  *entry = environ[number - 1];
  return true;
}

Status PosixEnvironment::runCommand(const std::string& commandLine) {
  suspendRawKeyboard();
  pid_t child = ::fork();
  if (child < 0) {
    resumeRawKeyboard();
    return Status::Fail(fail::kDeviceUnavailable);
  }
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", commandLine.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  resumeRawKeyboard();
  return Status();
}

}  // namespace callroll
