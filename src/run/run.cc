#include "run/run.h"

#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "online/display.h"
#include "run/reports.h"

namespace callroll {

namespace {

constexpr int kEnvironmentEntriesSearched = 50;

// A failure in start-up: no handler is in force, so the program just ends.
struct StartUpFailure {};

// The recovery can send the run back to the start of pass Ansi; a fault that
// keeps recurring there would loop for ever, so after this many recoveries
// the next failure ends the run through its closing steps.
constexpr int kMaxRecoveries = 2;

}  // namespace

Run::Run(Platform& platform) : platform_(platform) {}
Run::~Run() = default;

void Run::execute() {
  try {
    try {
      startUp();
      configure();
      captureCaller();
      prepare();
      bulletinPasses();
    } catch (const GoToExitPhase&) {
    } catch (const RunFailure& failure) {
      react(failure);
    }
    runExitPhase();
  } catch (const ProgramEnd&) {
  } catch (const StartUpFailure&) {
  }
}

void Run::startUp() {
  settings_.boardTitle.clear();
  std::string entry;
  for (int n = 1; n <= kEnvironmentEntriesSearched; ++n) {
    if (!platform_.environment.entry(n, &entry)) continue;
    if (entry.compare(0, 7, "COMSPEC") != 0 || entry.size() < 7) continue;
    std::string interpreter = entry.size() > 8 ? entry.substr(8) : "";
    if (!platform_.environment.runCommand(interpreter + " /c").ok())
      throw StartUpFailure{};
    break;
  }
}

void Run::configure() {
  control_.setPhase(PhaseNumber::k100);
  control_.install(FailureHandler::kConfigurationBox);
  settings_ = loadSettings(platform_.files, control_);
}

void Run::captureCaller() {
  control_.setPhase(PhaseNumber::k200);
  control_.install(FailureHandler::kDropFileBox);
  drop_ = readDropFile(platform_.files, control_, settings_.dropFilePath);
  ScreenResult result =
      screenCaller(drop_, settings_.firstLevelList, settings_.secondLevelList,
                   &quietRun_, control_);
  if (result == ScreenResult::kEndRun) throw GoToExitPhase{};
  ClockTime now;
  control_.check(platform_.clock.now(&now));
  row_ = buildCallerRow(drop_, settings_.extra1Selector,
                        settings_.extra2Selector, now, control_);
  signalArrival(platform_.console, control_, settings_.toneCount);
}

void Run::prepare() {
  control_.setPhase(PhaseNumber::k300);
  store_ = RowStore();
  colour_ = RowColour();
  control_.install(FailureHandler::kBulletinRecovery);
}

void Run::bulletinPasses() {
  readStoreAndWriteAnsi();
  handOver(BulletinPass::kAnsi);

  writePlainBulletin();
  handOver(BulletinPass::kPlain);
}

namespace {

// True when the file at `path` can be read and differs from `bulletin`.
bool fileDiffers(FileSystem& files, const std::string& path,
                 const std::string& bulletin) {
  std::unique_ptr<InputFile> file;
  if (!files.openRead(path, &file).ok()) return false;
  std::string line;
  size_t start = 0;
  for (size_t end; (end = bulletin.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    if (file->atEnd()) return true;
    if (!file->readLine(&line).ok()) return false;
    if (line != std::string_view(bulletin).substr(start, end - start))
      return true;
  }
  return !file->atEnd();
}

}  // namespace

// The plain bulletin shows the list the ANSI bulletin holds. Once a later
// run has put its caller on top of the ANSI bulletin, that run writes the
// plain bulletin of the longer list; this run's would drop that caller, so
// under the lock it is written only while the ANSI bulletin is still the one
// this run wrote.
void Run::writePlainBulletin() {
  platform_.files.lock(settings_.ansiBulletinPath + ".lck", kBulletinLockWaitMs,
                       &bulletinLock_);
  if (ansiStillOurs())
    writeBulletin(BulletinPass::kPlain, settings_, row_, &store_, &colour_,
                  platform_.files, platform_.console, control_);
  bulletinLock_.reset();
}

// The file's identity, unchanged since this run wrote it, tells without
// reading it back. When it changed (another run replaced the file, maybe
// with the same bytes) or cannot be had (a device or FIFO as the bulletin),
// the file is compared with the text this run wrote, composed again: the
// store and colour are still those of the Ansi pass.
bool Run::ansiStillOurs() {
  FileIdentity now;
  if (ansiIdentified_ &&
      platform_.files.identify(settings_.ansiBulletinPath, &now).ok() &&
      now == ansiIdentity_)
    return true;
  return !fileDiffers(platform_.files, settings_.ansiBulletinPath,
                      composeBulletin(BulletinPass::kAnsi, settings_, row_,
                                      store_, colour_));
}

// The read of the store and the writing of pass Ansi are one critical section
// between the nodes of a board: the lock keeps two runs from reading the same
// list and each dropping the other's caller. A run that cannot get the lock in
// time goes on without it rather than keep its caller waiting.
void Run::readStoreAndWriteAnsi() {
  control_.setPhase(PhaseNumber::k400);
  platform_.files.lock(settings_.ansiBulletinPath + ".lck", kBulletinLockWaitMs,
                       &bulletinLock_);
  bool storeRead = false;
  for (;;) {
    try {
      if (!storeRead) {
        storeRead = true;
        control_.setPhase(PhaseNumber::k400);
        readPreviousBulletin(platform_.files, control_,
                             settings_.ansiBulletinPath,
                             callersListed(settings_.callersKept), &store_,
                             &colour_);
      }
      writeBulletin(BulletinPass::kAnsi, settings_, row_, &store_, &colour_,
                    platform_.files, platform_.console, control_);
      ansiIdentified_ =
          platform_.files.identify(settings_.ansiBulletinPath, &ansiIdentity_)
              .ok();
      break;
    } catch (const RunFailure& failure) {
      storeRead = true;
      react(failure);  // returns only after the recovery
    }
  }
  bulletinLock_.reset();
}

void Run::handOver(BulletinPass pass) {
  control_.setPhase(PhaseNumber::k500);
  if (quietRun_) return;
  OpenCallerLine(platform_, control_, drop_, settings_, &port_);
  control_.setPhase(PhaseNumber::k500);
  bool suits = (pass == BulletinPass::kAnsi && drop_.graphicsMode == "GR") ||
               (pass == BulletinPass::kPlain && drop_.graphicsMode == "NG");
  if (!settings_.showListOnline || !suits) return;
  Showing showing{platform_,
                  control_,
                  settings_,
                  drop_,
                  port_,
                  pass,
                  pass == BulletinPass::kAnsi ? settings_.ansiBulletinPath
                                              : settings_.plainBulletinPath,
                  &stopRequested_};
  ShowBulletin(showing);
  FinishShowing(showing);
  if (stopRequested_) throw GoToExitPhase{};
}

void Run::react(const RunFailure& failure) {
  switch (control_.inForce()) {
    case FailureHandler::kBulletinRecovery:
      recoverBulletins();
      return;
    case FailureHandler::kConfigurationBox:
      showConfigurationBox(platform_.console);
      runClosingSteps();
    case FailureHandler::kDropFileBox:
      showDropFileBox(platform_.console, settings_.dropFilePath);
      runClosingSteps();
    case FailureHandler::kPortFileBox:
      if (!showPortFileBox(platform_.console, port_.baseName).ok())
        runClosingSteps();
      runExitPhase();
    case FailureHandler::kErrorLog:
      appendErrorLog(failure);
    case FailureHandler::kLevelListSkip:
    case FailureHandler::kFarewellSkip:
      runClosingSteps();
    case FailureHandler::kNone:
      throw StartUpFailure{};
    case FailureHandler::kImmediateEnd:
      throw ProgramEnd{};
  }
  throw ProgramEnd{};
}

// Both bulletins are created anew, and the run goes on with pass Ansi. A
// failure of the recovery's own work is not met by the recovery again.
void Run::recoverBulletins() {
  if (++recoveries_ > kMaxRecoveries) runClosingSteps();
  PhaseMark mark(control_, PhaseNumber::k300);
  try {
    callroll::recoverBulletins(platform_.files, control_,
                               settings_.ansiBulletinPath,
                               settings_.plainBulletinPath);
  } catch (const RunFailure&) {
    runClosingSteps();
  }
}

void Run::appendErrorLog(const RunFailure& failure) {
  control_.setPhase(PhaseNumber::k910);
  if (platform_.files.openAppend(kErrorLogName, &errorLog_).ok() &&
      errorLog_->write(errorLogRecord(failure)).ok()) {
    quietRun_ = true;
  }
  runClosingSteps();
}

void Run::runExitPhase() {
  control_.setPhase(PhaseNumber::k900);
  control_.install(FailureHandler::kFarewellSkip);
  if (!port_.isLocal && !quietRun_ && platform_.line.isOpen()) {
    // Three lines, each ended by the line's CR: a blank, an LF, nothing.
    for (std::string_view line : {" \r", "\n\r", "\r"}) {
      if (!platform_.line.write(line).ok()) break;
    }
  }
  runClosingSteps();
}

void Run::runClosingSteps() {
  control_.setPhase(PhaseNumber::k900);
  control_.install(FailureHandler::kImmediateEnd);
  bulletinLock_.reset();
  Status status;
  if (errorLog_) {
    status = errorLog_->close();
    errorLog_.reset();
  }
  if (status.ok()) status = platform_.line.close();
  if (status.ok()) status = platform_.console.closeChannel();
  if (status.ok() && port_.controlRegister != 0) {
    std::uint8_t value = 0;
    status = platform_.ports.read(port_.controlRegister, &value);
    if (status.ok()) platform_.ports.write(port_.controlRegister, value | 1);
  }
  throw ProgramEnd{};
}

}  // namespace callroll
