#include "run/run.h"

#include "base/codes.h"
#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "online/display.h"
#include "run/reports.h"

namespace callroll {

namespace {

constexpr int kEnvironmentEntriesSearched = 50;

// The recovery can send the run back to the start of pass Ansi; a fault that
// keeps recurring there would loop for ever, so after this many recoveries
// the next failure ends the run through its closing steps.
constexpr int kMaxRecoveries = 2;

// Runs one step of the run under its phase number: a Failure that the step
// reports becomes a RunFailure of that phase. A RunFailure from a step
// called inside it (the carrier test inside the showing) keeps its own.
template <class Step>
auto at(PhaseNumber phase, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure& failure) {
    throw RunFailure{failure.code, phase};
  }
}

// True when the file at `path` can be read and differs from `bulletin`.
bool fileDiffers(FileSystem& files, const std::string& path,
                 const std::string& bulletin) {
  std::unique_ptr<InputFile> file;
  if (!files.openRead(path, &file).ok()) return false;
  std::string line;
  size_t start = 0;
  for (size_t end;
       (end = bulletin.find(codes::kLineEnd, start)) != std::string::npos;
       start = end + codes::kLineEnd.size()) {
    if (file->atEnd()) return true;
    if (!file->readLine(&line).ok()) return false;
    if (line != std::string_view(bulletin).substr(start, end - start))
      return true;
  }
  return !file->atEnd();
}

void checkCarrierStep(Platform& platform, const ModemPort& port) {
  at(PhaseNumber::kCarrierTest, [&] { CheckCarrier(platform, port); });
}

}  // namespace

void showList(Platform& platform, Showing& showing) {
  showing.checkCarrier = [&] { checkCarrierStep(platform, showing.port); };
  at(PhaseNumber::kShowing, [&] { ShowBulletin(showing); });
  at(PhaseNumber::kFinishShowing, [&] { FinishShowing(showing); });
}

Run::Run(Platform& platform) : platform_(platform) {}
Run::~Run() = default;

void Run::execute() {
  // A failure in start-up is met by no handler: the program just ends.
  if (!startUp()) return;
  if (runPhases() == Road::kExitPhase)
    runExitPhase();
  else
    runClosingSteps();
}

Run::Road Run::runPhases() {
  try {
    configure();
    if (captureCaller() == ScreenResult::kEndRun) return Road::kExitPhase;
    prepare();
    recordCaller();
    if (handOver(BulletinPass::kAnsi) == PassEnd::kStopped)
      return Road::kExitPhase;
    writePlainBulletin();
    handOver(BulletinPass::kPlain);
    return Road::kExitPhase;
  } catch (const CarrierLost&) {
    return Road::kExitPhase;
  } catch (const RunFailure& failure) {
    return react(failure);
  }
}

bool Run::startUp() {
  settings_.boardTitle.clear();
  std::string entry;
  for (int n = 1; n <= kEnvironmentEntriesSearched; ++n) {
    if (!platform_.environment.entry(n, &entry)) continue;
    if (entry.compare(0, 7, "COMSPEC") != 0 || entry.size() < 7) continue;
    std::string interpreter = entry.size() > 8 ? entry.substr(8) : "";
    return platform_.environment.runCommand(interpreter + " /c").ok();
  }
  return true;
}

void Run::configure() {
  control_.install(FailureHandler::kConfigurationBox);
  settings_ = at(PhaseNumber::kConfiguration,
                 [&] { return loadSettings(platform_.files); });
  // The level-list skip: an item that cannot be read ends its list there,
  // the entries before it stay, and configuration goes on.
  settings_.firstLevelList = parseLevelList(settings_.firstLevelText).entries;
  settings_.secondLevelList = parseLevelList(settings_.secondLevelText).entries;
}

ScreenResult Run::captureCaller() {
  control_.install(FailureHandler::kDropFileBox);
  return at(PhaseNumber::kCaller, [&] {
    drop_ = readDropFile(platform_.files, settings_.dropFilePath);
    ScreenResult result = screenCaller(drop_, settings_.firstLevelList,
                                       settings_.secondLevelList);
    // A caller recorded quietly, or not at all, gets nothing on the line.
    if (result != ScreenResult::kRecordAndShow) quietRun_ = true;
    if (result == ScreenResult::kEndRun) return result;
    ClockTime now;
    throwIfFailed(platform_.clock.now(&now));
    row_ = buildCallerRow(drop_, settings_.extra1Selector,
                          settings_.extra2Selector, now);
    signalArrival(platform_.console, settings_.toneCount);
    return result;
  });
}

void Run::prepare() {
  store_ = RowStore();
  colour_ = RowColour();
  control_.install(FailureHandler::kBulletinRecovery);
}

// The read of the store and the writing of pass Ansi are one critical section
// between the nodes of a board: the lock keeps two runs from reading the same
// list and each dropping the other's caller. A run that cannot get the lock in
// time goes on without it rather than keep its caller waiting.
void Run::recordCaller() {
  platform_.files.lock(settings_.ansiBulletinPath + ".lck", kBulletinLockWaitMs,
                       &bulletinLock_);
  platform_.files.removeStaleTemporaries(settings_.ansiBulletinPath);
  platform_.files.removeStaleTemporaries(settings_.plainBulletinPath);
  bool storeRead = false;
  for (;;) {
    try {
      if (!storeRead) {
        storeRead = true;
        at(PhaseNumber::kPreviousBulletin, [&] {
          readPreviousBulletin(platform_.files, settings_.ansiBulletinPath,
                               callersListed(settings_.callersKept), &store_,
                               &colour_);
        });
      }
      writePass(BulletinPass::kAnsi);
      break;
    } catch (const RunFailure&) {
      // While the recovery is in force it recreates both bulletins and the
      // run goes on at the start of pass Ansi with the rows read so far.
      // Any other handler, or a recovery that cannot be made, is met at the
      // top of the phases.
      if (control_.inForce() != FailureHandler::kBulletinRecovery ||
          !recoverBulletins())
        throw;
    }
  }
  ansiIdentified_ =
      platform_.files.identify(settings_.ansiBulletinPath, &ansiIdentity_).ok();
  bulletinLock_.reset();
}

// The plain bulletin shows the list the ANSI bulletin holds. Once a later
// run has put its caller on top of the ANSI bulletin, that run writes the
// plain bulletin of the longer list; this run's would drop that caller, so
// under the lock it is written only while the ANSI bulletin is still the one
// this run wrote.
void Run::writePlainBulletin() {
  platform_.files.lock(settings_.ansiBulletinPath + ".lck", kBulletinLockWaitMs,
                       &bulletinLock_);
  if (ansiStillOurs()) writePass(BulletinPass::kPlain);
  bulletinLock_.reset();
}

// Building a pass is met by the recovery in pass Ansi and by the error log
// in pass Plain; writing it always by the error log.
void Run::writePass(BulletinPass pass) {
  at(PhaseNumber::kBuildBulletin, [&] {
    startPass(pass, &store_, &colour_);
    throwIfFailed(platform_.console.clear());
  });
  control_.install(FailureHandler::kErrorLog);
  at(PhaseNumber::kWriteBulletin, [&] {
    writeBulletin(pass, settings_, row_, store_, colour_, platform_.files);
  });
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

Run::PassEnd Run::handOver(BulletinPass pass) {
  if (quietRun_) return PassEnd::kGoOn;
  openCallerLine();
  bool suits = (pass == BulletinPass::kAnsi && drop_.graphicsMode == "GR") ||
               (pass == BulletinPass::kPlain && drop_.graphicsMode == "NG");
  if (!settings_.showListOnline || !suits) return PassEnd::kGoOn;
  Showing showing{platform_,
                  settings_,
                  drop_,
                  port_,
                  pass,
                  pass == BulletinPass::kAnsi ? settings_.ansiBulletinPath
                                              : settings_.plainBulletinPath,
                  &stopRequested_,
                  {}};
  showList(platform_, showing);
  return stopRequested_ ? PassEnd::kStopped : PassEnd::kGoOn;
}

void Run::openCallerLine() {
  PortSource source = at(PhaseNumber::kPortChoice, [&] {
    if (platform_.line.isOpen()) throwIfFailed(platform_.line.close());
    return choosePort(drop_, &port_);
  });
  if (source == PortSource::kLocal) return;
  if (source == PortSource::kPortFile) {
    // The port-file box stays in force after the file is read, through the
    // rest of the port choice, until the error log takes over for the open.
    control_.install(FailureHandler::kPortFileBox);
    at(PhaseNumber::kPortFile,
       [&] { readPortFile(platform_.files, &port_); });
  }
  setLineParameters(drop_, settings_, &port_);
  control_.install(FailureHandler::kErrorLog);
  at(PhaseNumber::kOpenLine,
     [&] { throwIfFailed(platform_.line.open(lineDescriptor(port_))); });
  checkCarrierStep(platform_, port_);
}

Run::Road Run::react(const RunFailure& failure) {
  switch (control_.inForce()) {
    case FailureHandler::kConfigurationBox:
      showConfigurationBox(platform_.console);
      return Road::kClosingSteps;
    case FailureHandler::kDropFileBox:
      showDropFileBox(platform_.console, settings_.dropFilePath);
      return Road::kClosingSteps;
    case FailureHandler::kPortFileBox:
      // A box that cannot be shown is a failure in the handler's own work.
      return showPortFileBox(platform_.console, port_.baseName).ok()
                 ? Road::kExitPhase
                 : Road::kClosingSteps;
    case FailureHandler::kErrorLog:
      appendErrorLog(failure);
      return Road::kClosingSteps;
    case FailureHandler::kBulletinRecovery:
      // Met by recordCaller; a failure that gets here is one of the
      // recovery's own work, or one after the recoveries allowed.
      return Road::kClosingSteps;
  }
  return Road::kClosingSteps;
}

// Both bulletins are created anew, and the run goes on with pass Ansi. A
// failure of the recovery's own work is not met by the recovery again.
bool Run::recoverBulletins() {
  if (++recoveries_ > kMaxRecoveries) return false;
  try {
    at(PhaseNumber::kRecovery, [&] {
      callroll::recoverBulletins(platform_.files, settings_.ansiBulletinPath,
                                 settings_.plainBulletinPath);
    });
  } catch (const RunFailure&) {
    return false;
  }
  return true;
}

// A failure of the log itself is reported nowhere: the closing steps follow
// either way.
void Run::appendErrorLog(const RunFailure& failure) {
  if (platform_.files.openAppend(kErrorLogName, &errorLog_).ok() &&
      errorLog_->write(errorLogRecord(failure)).ok()) {
    quietRun_ = true;
  }
}

// The farewell skip is plain code here: a write that fails drops the rest of
// the farewell, and the closing steps follow.
void Run::runExitPhase() {
  if (!port_.isLocal && !quietRun_ && platform_.line.isOpen()) {
    // Three lines, each ended by the line's CR: a blank, an LF, nothing.
    for (std::string_view text : {" ", "\n", ""}) {
      if (!platform_.line.write(std::string(text) +
                                std::string(codes::kCallerLineEnd))
               .ok())
        break;
    }
  }
  runClosingSteps();
}

// The immediate end is plain code here: a step that fails ends the program
// where it stands.
void Run::runClosingSteps() {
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
}

}  // namespace callroll
