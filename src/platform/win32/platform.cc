#include "platform/win32/platform.h"

#include <windows.h>

#include "platform/buffered_console.h"
#include "platform/buffered_line.h"
#include "platform/process_environment.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"
#include "platform/win32/io_ports.h"
#include "platform/win32/serial.h"
#include "platform/win32/system.h"
#include "platform/win32/waits.h"

namespace callroll {

struct Win32Platform::Services {
  explicit Services(EnvLookup lookup)
      : env(std::move(lookup)),
        line(env),
        ports(makeWin32IoPorts(env, line)),
        buffered(line),
        console(makeWin32Console(env)),
        screen(*console),
        platform{files, buffered, *ports, screen, clock, environment} {}

  EnvLookup env;
  Win32FileSystem files;
  // The registers read the line's state, so the line outlives them.
  Win32SerialPort line;
  std::unique_ptr<IoPorts> ports;
  // What the door sends goes out a page at a time (buffered_line.h).
  BufferedLine buffered;
  std::unique_ptr<Win32Console> console;
  // What a showing puts on the local screen goes a page at a time
  // (buffered_console.h).
  BufferedConsole screen;
  Win32Clock clock;
  Win32Environment environment;
  Platform platform;
};

Win32Platform::Win32Platform() : Win32Platform(processEnvironment()) {}

Win32Platform::Win32Platform(EnvLookup env) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX |
                 SEM_NOGPFAULTERRORBOX);
  catchConsoleControl();
  services_ = std::make_unique<Services>(std::move(env));
}

// The services' ends are the last closing steps (the line's last bytes
// drained, its handle let go): only then may a closing console end the
// process.
Win32Platform::~Win32Platform() {
  services_.reset();
  closingStepsDone();
}

Platform& Win32Platform::platform() { return services_->platform; }

}  // namespace callroll
