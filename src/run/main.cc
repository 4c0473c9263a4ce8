// The door's entry: the board starts it once per caller, in its working
// directory, with the command line of command_line.h (none at all is the
// usual run). The exit status of a run carries no meaning; --help and
// --version end with 0, a usage error with 2 before anything is read or
// written; --print with 0, or 1 when it printed nothing; --check with 0, or
// 1 when a run would end in a box or a record.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_devices.h"
#include "platform/native_platform.h"
#include "platform/process_environment.h"
#include "platform/standard_streams.h"
#include "run/check_board.h"
#include "run/command_line.h"
#include "run/memory_reserve.h"
#include "run/print_list.h"
#include "run/run.h"

namespace {

constexpr int kUsageErrorStatus = 2;

// The process environment, but for CALLROLL_COM1 to CALLROLL_COM4 once the
// command line or a DOOR32.SYS has chosen the line: each of them then names
// that device, so that whichever port the drop file gives (COM0: stays
// local) opens it.
callroll::EnvLookup withChosenLine(
    callroll::EnvLookup env,
    std::shared_ptr<const std::optional<std::string>> device) {
  return [env = std::move(env), device](const std::string& name) {
    if (*device && name.size() == 13 &&
        name.compare(0, 12, "CALLROLL_COM") == 0 && name[12] >= '1' &&
        name[12] <= '4')
      return std::optional<std::string>(**device);
    return env(name);
  };
}

}  // namespace

// The program's work; main only stands guard over it.
static int realMain(int argc, char** argv) {
  using callroll::CommandLine;
  callroll::CommandLine line = callroll::parseCommandLine(
      std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case CommandLine::Action::kHelp:
      callroll::writeStandardOutput(callroll::usageText());
      return 0;
    case CommandLine::Action::kVersion:
      callroll::writeStandardOutput(callroll::versionText());
      return 0;
    case CommandLine::Action::kUsageError:
      callroll::writeStandardError("callroll: " + line.error + "\n" +
                                   callroll::usageText());
      return kUsageErrorStatus;
    case CommandLine::Action::kRun:
      break;
  }

  // Only the file system: no console, no line, no signal handling.
  if (line.print) {
    callroll::NativeFileSystem files;
    callroll::PrintedList printed =
        callroll::printList(files, line.run, *line.print);
    callroll::writeStandardOutput(printed.output);
    callroll::writeStandardError(printed.error);
    return printed.exitStatus;
  }

  // Set before the run opens the line: from the command line now, from a
  // DOOR32.SYS while the run reads the caller.
  auto device = std::make_shared<std::optional<std::string>>();
  if (line.socket) *device = callroll::socketDevice(*line.socket);
  if (line.stdio) *device = "stdio";

  // The file system and the environment only, read and never written.
  if (line.check) {
    callroll::NativeFileSystem files;
    callroll::BoardCheck check = callroll::checkBoard(
        files, withChosenLine(callroll::processEnvironment(), device),
        line.run);
    callroll::writeStandardOutput(check.text);
    return check.exitStatus;
  }
  line.run.useSocketLine = [device](int descriptor) {
    *device = callroll::socketDevice(descriptor);
  };
  callroll::NativePlatform native(
      withChosenLine(callroll::processEnvironment(), device));
  callroll::Run run(native.platform(), std::move(line.run));
  run.execute();
  return 0;
}

// Memory that runs out before the run has a handler in force (the command
// line, the platform) ends the program quietly, never by an abort; within
// the run it is a failure of the step that ran out.
int main(int argc, char** argv) {
  callroll::installMemoryReserve();
  try {
    return realMain(argc, argv);
  } catch (const std::bad_alloc&) {
    return callroll::kOutOfMemoryExitStatus;
  }
}
