// The platform on POSIX: files, the local console and keyboard, the speaker,
// the clock, the environment, the command interpreter, the serial line and the
// emulated UART registers.
//
// Building it reads the process environment, or the lookup it is given,
// once (CALLROLL_COM1 to CALLROLL_COM4, CALLROLL_CONSOLE, CALLROLL_IOPORTS,
// the locale; the line looks its port's device up again at every open) and,
// when the local keyboard is a terminal, puts it in raw mode until the
// platform is destroyed or the program ends (posix/terminal.h). It also makes
// the whole process ignore SIGPIPE, so that a write to a pipe whose reader has
// left fails (and is handled) instead of ending the program, and SIGXFSZ, so
// that a write beyond the file-size limit fails with a full disk; and it
// catches the termination signals (posix/waits.h).
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"

namespace callroll {

// Owns one implementation of every service. Built once by main().
class PosixPlatform {
 public:
  PosixPlatform();
  // With `env` in place of the process environment: the lookups named above
  // go to it instead.
  explicit PosixPlatform(EnvLookup env);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  Platform& platform();

 private:
  struct Services;
  std::unique_ptr<Services> services_;
};

}  // namespace callroll
