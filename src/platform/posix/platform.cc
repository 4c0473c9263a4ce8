#include "platform/posix/platform.h"

#include <signal.h>

#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/io_ports.h"
#include "platform/posix/serial.h"
#include "platform/posix/system.h"
#include "platform/posix/waits.h"
#include "platform/process_environment.h"
#include "platform/system_services.h"

namespace callroll {

struct PosixPlatform::Services
    : SystemServices<PosixFileSystem, PosixSerialPort, PosixConsole, PosixClock,
                     PosixEnvironment> {
  explicit Services(EnvLookup lookup)
      : SystemServices(std::move(lookup), makePosixIoPorts, makePosixConsole) {}
};

PosixPlatform::PosixPlatform() : PosixPlatform(processEnvironment()) {}

PosixPlatform::PosixPlatform(EnvLookup env) {
  // A local screen on a pipe whose reader has left, or a caller's line on
  // one, must not kill the run: the console drops the output instead, and
  // the line takes the failed write as a hang-up. Once for the whole
  // program, before anything is written.
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write fail with EFBIG, met as a full disk,
  // instead of killing the run with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  catchTerminationSignals();
  services_ = std::make_unique<Services>(std::move(env));
}

PosixPlatform::~PosixPlatform() = default;

Platform& PosixPlatform::platform() { return services_->platform; }

}  // namespace callroll
