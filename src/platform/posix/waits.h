// The termination signals and the waits of the POSIX platform.
//
// SIGTERM, SIGHUP and SIGINT end a run as a lost carrier does: once one has
// come, every wait made through this file ends within a poll slice, so that
// the run can write what it still owes and close. A second one ends the
// program at once, the terminal modes put back first.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace callroll {

// Milliseconds on CLOCK_MONOTONIC: only differences mean anything. Never
// fails and never goes back when the wall clock is set.
long long monotonicMs();

// Sleeps `ms` milliseconds, also through signals: a termination signal does
// not shorten it, nor turn the sleep into a busy loop.
void sleepThrough(long long ms);

// Installs the handlers of SIGTERM, SIGHUP and SIGINT, each unless it was
// ignored when the program started (a board that runs the door under nohup
// keeps it so). Safe to call more than once.
void catchTerminationSignals();

// True once a termination signal has come.
bool terminationRequested();

// Terminal modes that a second termination signal puts back before the
// program ends (at most a few descriptors; the newest win). The handler reads
// them, so they are set before the mode they undo is applied.
void rememberTerminalMode(int fd, const struct termios& mode);
void forgetTerminalMode(int fd);

// For the tests: as if a termination signal had come, or none.
void setTerminationForTest(bool requested);

enum class WaitResult {
  kReady,       // `fd` has one of `events` (or an error or hang-up) in *revents
  kTimeout,     // nothing within the time
  kTerminated,  // a termination signal came before or during the wait
  kError,       // poll itself failed; errno tells why
};
// Waits at most timeoutMs milliseconds (0: a look without waiting; negative:
// no time limit) for `events` on `fd`, blocking while it waits; with `fd`
// negative it only sleeps. Ends early when a termination signal comes.
WaitResult waitFor(int fd, short events, int timeoutMs, short* revents);

// What a failed read of a line's descriptor means, told by its errno and
// the events its wait saw.
enum class ReadError {
  kAgain,    // nothing to take after all: wait again
  kHungUp,   // the other side is gone
  kFailure,  // another error: the read fails with it
};
// A line's read of what has come, up to `room` bytes into `into`: waits for
// `events` on `fd` as waitFor does, at most timeoutMs (0 or negative: a look
// without waiting) for the first, then makes `attempt(revents)`, a read in
// the manner of read(2) that does not block; an end of input (0), an error
// that `meaning` tells is a hang-up and a termination signal set *hungUp.
// Sets *got and kChar when bytes came, kTimeout when none came in time,
// kHungUp once *hungUp is set (at once when it was set before the call).
// Fails with fail::kBadFileNumber on a descriptor that is not open and with
// the code of errno when the wait or the read fails.
Status readGuarded(int fd, short events, int timeoutMs,
                   const std::function<ssize_t(short revents)>& attempt,
                   ReadError (*meaning)(int err, short revents), bool* hungUp,
                   std::size_t* got, SerialPort::ReadResult* result);

// The bound on a write that makes no progress: a line or screen that takes
// nothing for this long is stuck (a terminal nobody reads, a stopped flow),
// not slow. The same on every platform.
constexpr long long kWriteStallMs = kLineWriteStallMs;

// Errors by which a write or read learns that the other side is gone.
bool isHangUpError(int err);

enum class WriteResult {
  kDone,        // every byte was taken
  kHungUp,      // the other side is gone (EIO, EPIPE, ENXIO, ECONNRESET)
  kStalled,     // nothing was taken for kWriteStallMs
  kTerminated,  // a termination signal came while the write waited
  kError,       // another error; *err holds errno
};
// Writes every byte of `bytes` to `fd`, which should be non-blocking: while
// the descriptor takes nothing, waits for it as waitFor does, at most
// stallMs from the last progress. On a blocking descriptor the write itself
// may block, so a descriptor that can stall must be made non-blocking first.
WriteResult writeGuarded(int fd, std::string_view bytes, int* err,
                         long long stallMs = kWriteStallMs);

// What a write of the caller's line by writeGuarded comes to: success
// when every byte was taken, fail::kDeviceTimeout when it stalled, the code
// of `err` on another error. A hang-up or a termination signal sets *hungUp
// and is no failure: what the other side can no longer take is dropped, as a
// UART drops it when the carrier has gone.
Status lineWriteStatus(WriteResult written, int err, bool* hungUp);

// A description of standard output of the program's own, non-blocking, for
// writeGuarded: for a pipe or terminal, where a write can stall, without
// making the description the board shares non-blocking. -1 otherwise (a
// regular file, which never stalls and whose offset a new description would
// not share, or a system without /proc): write standard output as it is.
// The caller closes it.
int openStdoutNonBlocking();

// openStdoutNonBlocking for descriptor `fd` (standard error, say).
int openNonBlocking(int fd);

// writeGuarded with each write made by `attempt` (in the manner of write(2),
// without waiting: a socket's send with MSG_DONTWAIT, say) and the errors
// that mean the other side is gone told by `isHangUp`.
WriteResult writeGuarded(
    int fd, std::string_view bytes, int* err,
    const std::function<ssize_t(std::string_view)>& attempt,
    bool (*isHangUp)(int err), long long stallMs = kWriteStallMs);

}  // namespace callroll
