#include "platform/posix/waits.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/posix/error.h"

namespace callroll {

namespace {

// Set by the handler, read everywhere: the flag alone decides, and the pipe
// only wakes a poll that is waiting when the signal comes.
volatile sig_atomic_t gTerminated = 0;
int gWake[2] = {-1, -1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

struct RememberedMode {
  volatile sig_atomic_t fd = -1;
  struct termios mode;
};
constexpr int kModeSlots = 4;
RememberedMode gModes[kModeSlots];

// Only async-signal-safe calls here.
void onTermination(int sig) {
  int saved = errno;
  if (gTerminated) {
    for (RememberedMode& slot : gModes)
      if (slot.fd >= 0) ::tcsetattr(slot.fd, TCSANOW, &slot.mode);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    // Delivered with the default action once the handler returns.
    ::raise(sig);
  } else {
    gTerminated = 1;
    if (gWake[1] >= 0) {
      char byte = 1;
      (void)!::write(gWake[1], &byte, 1);
    }
  }
  errno = saved;
}

void openWakePipe() {
  if (gWake[0] >= 0) return;
#ifdef __linux__
  // Both flags in the one call.
  if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
#else
  if (::pipe(gWake) != 0) {
    gWake[0] = gWake[1] = -1;
    return;
  }
  for (int fd : gWake) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
#endif
}

}  // namespace

void catchTerminationSignals() {
  openWakePipe();
  struct sigaction action = {};
  action.sa_handler = onTermination;
  sigemptyset(&action.sa_mask);
  // None of the three interrupts another's handler.
  for (int other : kTerminationSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) {
    // Installed and the old action read in one call; a signal the starter
    // ignores (nohup) is ignored again at once.
    struct sigaction previous;
    if (::sigaction(sig, &action, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) ::sigaction(sig, &previous, nullptr);
  }
}

bool terminationRequested() { return gTerminated != 0; }

void setTerminationForTest(bool requested) {
  openWakePipe();
  gTerminated = requested ? 1 : 0;
  if (requested && gWake[1] >= 0) {
    char byte = 1;
    (void)!::write(gWake[1], &byte, 1);
  }
  if (!requested && gWake[0] >= 0) {
    char drain[64];
    while (::read(gWake[0], drain, sizeof drain) > 0) {
    }
  }
}

void rememberTerminalMode(int fd, const struct termios& mode) {
  forgetTerminalMode(fd);
  for (RememberedMode& slot : gModes) {
    if (slot.fd >= 0) continue;
    slot.mode = mode;
    slot.fd = fd;
    return;
  }
}

void forgetTerminalMode(int fd) {
  for (RememberedMode& slot : gModes)
    if (slot.fd == fd) slot.fd = -1;
}

WaitResult waitFor(int fd, short events, int timeoutMs, short* revents) {
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  for (;;) {
    if (gTerminated) return WaitResult::kTerminated;
    struct pollfd fds[2] = {{fd, events, 0}, {gWake[0], POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - monotonicMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    int ready = ::poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kError;
    }
    if (gTerminated) return WaitResult::kTerminated;
    if (fd >= 0 && fds[0].revents != 0) {
      if (revents) *revents = fds[0].revents;
      return WaitResult::kReady;
    }
    if (ready == 0 || (timeoutMs >= 0 && monotonicMs() >= deadline))
      return WaitResult::kTimeout;
    // A stray byte in the wake pipe without the flag (a test's reset): go on.
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(gWake[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

Status lineWriteStatus(WriteResult written, int err, bool* hungUp) {
  switch (written) {
    case WriteResult::kDone:
      break;
    case WriteResult::kStalled:
      return Status::Fail(fail::kDeviceTimeout);
    case WriteResult::kError:
      return failureStatus(err);
    case WriteResult::kHungUp:
    case WriteResult::kTerminated:
      *hungUp = true;
      break;
  }
  return Status();
}

// A termination signal is a lost carrier.
Status readGuarded(int fd, short events, int timeoutMs,
                   const std::function<ssize_t(short revents)>& attempt,
                   ReadError (*meaning)(int err, short revents), bool* hungUp,
                   std::size_t* got, SerialPort::ReadResult* result) {
  long long deadline = monotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
  while (!*hungUp) {
    long long left = deadline - monotonicMs();
    short revents = 0;
    WaitResult waited =
        waitFor(fd, events, left > 0 ? static_cast<int>(left) : 0, &revents);
    if (waited == WaitResult::kTerminated) {
      *hungUp = true;
      break;
    }
    if (waited == WaitResult::kError) return failureStatus(errno);
    if (waited == WaitResult::kTimeout) {
      *result = SerialPort::ReadResult::kTimeout;
      return Status();
    }
    if (revents & POLLNVAL) return Status::Fail(fail::kBadFileNumber);
    ssize_t n = attempt(revents);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      *result = SerialPort::ReadResult::kChar;
      return Status();
    }
    if (n == 0) {
      *hungUp = true;
      break;
    }
    int err = errno;
    switch (meaning(err, revents)) {
      case ReadError::kAgain:
        break;
      case ReadError::kHungUp:
        *hungUp = true;
        break;
      case ReadError::kFailure:
        return failureStatus(err);
    }
  }
  *result = SerialPort::ReadResult::kHungUp;
  return Status();
}

int openStdoutNonBlocking() { return openNonBlocking(STDOUT_FILENO); }

int openNonBlocking(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return -1;
  return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool isHangUpError(int err) {
  return err == EIO || err == EPIPE || err == ENXIO || err == ECONNRESET;
}

WriteResult writeGuarded(int fd, std::string_view bytes, int* err,
                         long long stallMs) {
  return writeGuarded(
      fd, bytes, err,
      [fd](std::string_view rest) {
        return ::write(fd, rest.data(), rest.size());
      },
      isHangUpError, stallMs);
}

WriteResult writeGuarded(
    int fd, std::string_view bytes, int* err,
    const std::function<ssize_t(std::string_view)>& attempt,
    bool (*isHangUp)(int err), long long stallMs) {
  long long lastProgress = monotonicMs();
  while (!bytes.empty()) {
    ssize_t n = attempt(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      lastProgress = monotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && isHangUp(errno)) return WriteResult::kHungUp;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *err = errno;
      return WriteResult::kError;
    }
    long long left = stallMs - (monotonicMs() - lastProgress);
    if (left <= 0) return WriteResult::kStalled;
    short revents = 0;
    switch (waitFor(fd, POLLOUT, static_cast<int>(left), &revents)) {
      case WaitResult::kTerminated:
        return WriteResult::kTerminated;
      case WaitResult::kError:
        *err = errno;
        return WriteResult::kError;
      case WaitResult::kTimeout:
        break;
      case WaitResult::kReady:
        if (!(revents & POLLOUT) && (revents & (POLLHUP | POLLERR)))
          return WriteResult::kHungUp;
        break;
    }
  }
  return WriteResult::kDone;
}

void sleepThrough(long long ms) {
  long long until = monotonicMs() + ms;
  for (long long left = ms; left > 0; left = until - monotonicMs())
    ::poll(nullptr, 0, static_cast<int>(left));
}

long long monotonicMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace callroll
