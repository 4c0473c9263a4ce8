// The platform on POSIX: files, the local console and keyboard, the speaker,
// the clock, the environment, the command interpreter, the serial line and the
// emulated UART registers.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace callroll {

// Owns one implementation of every service. Built once by main().
class PosixPlatform {
 public:
  PosixPlatform();
  ~PosixPlatform();
  Platform& platform();

 private:
  struct Services;
  std::unique_ptr<Services> services_;
};

}  // namespace callroll
