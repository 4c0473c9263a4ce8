// The platform on Windows: files, the local console and keyboard, the
// speaker, the clock, the environment, the command interpreter, the serial
// line and the emulated UART registers.
//
// Building it reads the process environment once (CALLROLL_COM1 to
// CALLROLL_COM4, CALLROLL_CONSOLE, CALLROLL_IOPORTS) and turns off the
// system's error boxes for the whole process (SetErrorMode), so that a
// missing drive or a full disk is reported to the door as a failure instead
// of waiting for somebody to answer a box on the board's screen. It also
// installs the console control handler (win32/waits.h): Ctrl-C,
// Ctrl-Break and a closed console window end the run as a lost carrier, and
// a closing console waits for the platform's destruction, the end of the
// closing steps, before the process ends.
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"

namespace callroll {

// Owns one implementation of every service. Built once by main().
class Win32Platform {
 public:
  Win32Platform();
  // With the environment seen through `env` (the command line's choice of
  // line goes in there).
  explicit Win32Platform(EnvLookup env);
  ~Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
  Platform& platform();

 private:
  struct Services;
  std::unique_ptr<Services> services_;
};

}  // namespace callroll
