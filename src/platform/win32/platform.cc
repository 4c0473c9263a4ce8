#include "platform/win32/platform.h"

#include <windows.h>

#include "platform/process_environment.h"
#include "platform/system_services.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"
#include "platform/win32/io_ports.h"
#include "platform/win32/serial.h"
#include "platform/win32/system.h"
#include "platform/win32/waits.h"

namespace callroll {

struct Win32Platform::Services
    : SystemServices<Win32FileSystem, Win32SerialPort, Win32Console, Win32Clock,
                     Win32Environment> {
  explicit Services(EnvLookup lookup)
      : SystemServices(std::move(lookup), makeWin32IoPorts, makeWin32Console) {}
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
