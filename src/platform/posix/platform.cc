#include "platform/posix/platform.h"

#include <signal.h>

#include "platform/buffered_console.h"
#include "platform/buffered_line.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/io_ports.h"
#include "platform/posix/serial.h"
#include "platform/posix/system.h"
#include "platform/posix/waits.h"
#include "platform/process_environment.h"

namespace callroll {

struct PosixPlatform::Services {
  explicit Services(EnvLookup lookup)
      : env(std::move(lookup)),
        line(env),
        ports(makePosixIoPorts(env, line)),
        buffered(line),
        console(makePosixConsole(env)),
        screen(*console),
        platform{files, buffered, *ports, screen, clock, environment} {}

  EnvLookup env;
  PosixFileSystem files;
  // The registers read the line's state, so the line outlives them.
  PosixSerialPort line;
  std::unique_ptr<IoPorts> ports;
  // What the door sends goes out a page at a time (buffered_line.h).
  BufferedLine buffered;
  std::unique_ptr<PosixConsole> console;
  // What a showing puts on the local screen goes a page at a time
  // (buffered_console.h).
  BufferedConsole screen;
  PosixClock clock;
  PosixEnvironment environment;
  Platform platform;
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
