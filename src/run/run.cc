#include "run/run.h"

#include <new>

#include "base/codes.h"
#include "bulletin/reader.h"
#include "bulletin/seen_file.h"
#include "bulletin/writer.h"
#include "caller/caller_file.h"
#include "caller/door32_file.h"
#include "caller/drop_charset.h"
#include "online/display.h"
#include "run/memory_reserve.h"
#include "run/reports.h"
#include "run/run_length.h"

namespace callroll {

namespace {

constexpr int kEnvironmentEntriesSearched = 50;

// The recovery can send the run back to the start of pass Ansi; a fault that
// keeps recurring there would loop for ever, so after this many recoveries
// the next failure ends the run through its closing steps.
constexpr int kMaxRecoveries = 2;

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

// Whether a failure of the store's reading says that the list at `path` is
// not there (no file, no folder, no name a file can have, a folder, device
// or FIFO in its place) or is no list (no separator, the end among empty
// lines, a row line without its edge, a line without end): what the
// recovery starts over. Any other (the disk, the rights, memory,
// descriptors, a file held by another program) says nothing of the list,
// which must then stay as it is.
bool listMissingOrNoList(FileSystem& files, const std::string& path, int code) {
  switch (code) {
    case fail::kFileNotFound:
    case fail::kPathNotFound:
    case fail::kBadFileName:
    case fail::kInputPastEnd:
    case fail::kIllegalFunctionCall:
      return true;
    case fail::kPathFileAccessError: {
      // Also a regular file that is there but busy (held open elsewhere on
      // Windows): its identity tells it from a folder, a device or a FIFO.
      FileIdentity there;
      return !files.identify(path, &there).ok();
    }
    default:
      return false;
  }
}

// True when a replacement made only over `seen` failed because another
// writer's file stands there now.
bool foundNewer(const RunFailure& failure, const WriteCondition& seen) {
  return failure.code == fail::kFileAlreadyExists && !seen.isAnything();
}

void checkCarrierStep(Platform& platform, const ModemPort& port) {
  at(PhaseNumber::kCarrierTest, [&] { checkCarrier(platform, port); });
}

}  // namespace

bool listShownAfter(BulletinPass pass, const Settings& settings,
                    const DropInfo& drop) {
  return settings.showListOnline &&
         ((pass == BulletinPass::kAnsi && drop.graphicsMode == "GR") ||
          (pass == BulletinPass::kPlain && drop.graphicsMode == "NG"));
}

void showList(Platform& platform, Showing& showing) {
  showing.checkCarrier = [&] { checkCarrierStep(platform, showing.port); };
  at(PhaseNumber::kShowing, [&] { showBulletin(showing); });
  at(PhaseNumber::kFinishShowing, [&] { finishShowing(showing); });
}

Run::Run(Platform& platform, RunOptions options)
    : platform_(platform),
      options_(std::move(options)),
      shared_(platform.files, platform.clock) {}
Run::~Run() = default;

void Run::execute() {
  limits_.startedAtMs = platform_.clock.elapsedMs();
  // A failure in start-up is met by no handler: the program just ends.
  try {
    if (!startUp()) return;
  } catch (const std::bad_alloc&) {
    return;
  }
  // Memory that runs out outside a step (in a reaction's own work, in the
  // farewell) is a failure in the handler's own work: the closing steps,
  // which need none, still follow.
  try {
    if (runPhases() == Road::kExitPhase) {
      runExitPhase();
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  runClosingSteps();
}

Run::Road Run::runPhases() {
  try {
    configure();
    if (captureCaller() == ScreenResult::kEndRun) return Road::kExitPhase;
    limits_.endsAtMs = limits_.startedAtMs +
                       runLengthMs(limits_.maxSeconds, drop_.minutesLeft);
    prepare();
    recordCaller();
    // A caller who leaves pass Ansi (a stop, a lost carrier, a termination
    // signal, which the line reports as a hang-up) still gets the plain
    // bulletin of this run's list; otherwise it would fall behind the ANSI
    // one, more so as each node leaves it to the next.
    if (handOver(BulletinPass::kAnsi) != PassEnd::kGoOn) {
      writePlainBulletin(PlainPass::kCatchUp);
      return Road::kExitPhase;
    }
    writePlainBulletin(PlainPass::kFull);
    // However pass Plain's hand-over ends, the exit phase follows.
    handOver(BulletinPass::kPlain);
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
    // Only the first seven characters are compared, so a variable whose
    // name merely begins with COMSPEC (COMSPEC2=...) is taken as well, and
    // its value is read from the ninth character on, behind "COMSPEC" and
    // one more character, as boards that set COMSPEC alone expect.
    if (entry.compare(0, 7, "COMSPEC") != 0) continue;
    std::string interpreter = entry.size() > 8 ? entry.substr(8) : "";
    return platform_.environment.runCommand(interpreter + " /c").ok();
  }
  return true;
}

// Read from the environment through the platform; a value that is no whole
// number of seconds in range leaves the default.
void Run::readIdleLimit() {
  Environment& environment = platform_.environment;
  if (std::optional<long long> seconds =
          secondsSetting(environment, kIdleVariable, kMaxIdleSeconds))
    limits_.idleMs = *seconds * 1000;
  limits_.maxSeconds =
      secondsSetting(environment, kMaxSecondsVariable, kMostRunSeconds)
          .value_or(kDefaultRunSeconds);
}

void Run::configure() {
  readIdleLimit();
  control_.install(FailureHandler::kConfigurationBox);
  settings_ = at(PhaseNumber::kConfiguration, [&] {
    files_ = enterConfigurationFolder(platform_.files, options_);
    return loadSettings(platform_.files, files_.configName);
  });
  if (files_.dropFilePath) settings_.dropFilePath = *files_.dropFilePath;
  // The level-list skip: an item that cannot be read ends its list there,
  // the entries before it stay, and configuration goes on.
  settings_.firstLevelList = parseLevelList(settings_.firstLevelText).entries;
  settings_.secondLevelList = parseLevelList(settings_.secondLevelText).entries;
}

ScreenResult Run::captureCaller() {
  control_.install(FailureHandler::kDropFileBox);
  return at(PhaseNumber::kCaller, [&] {
    CallerFile caller = readCallerFile(platform_.files, settings_.dropFilePath,
                                       options_.callerFile);
    drop_ = caller.drop;
    readCallerTexts(options_.dropCharset, &drop_);
    if (files_.door32Path) takeDoor32Line();
    useCallerFileLine(caller);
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

// A DOOR32.SYS that cannot be used is met as a drop file that cannot be
// read, and the box names it. Only a telnet line changes the line: a local
// or serial one leaves the drop file's port as it is.
void Run::takeDoor32Line() {
  boxedDropFile_ = *files_.door32Path;
  Door32Line line = readDoor32File(platform_.files, *files_.door32Path);
  boxedDropFile_.clear();
  if (line.comm == Door32Comm::kTelnet && options_.useSocketLine) {
    options_.useSocketLine(line.handle);
    options_.lineNamed = true;
  }
}

// A DOOR32.SYS read as the caller's file names its socket as --door32
// would, unless the command line chose the line already.
void Run::useCallerFileLine(const CallerFile& caller) {
  std::optional<int> socket = namedSocket(caller);
  if (!socket || options_.lineNamed || !options_.useSocketLine) return;
  options_.useSocketLine(*socket);
  options_.lineNamed = true;
}

void Run::prepare() {
  list_ = ListRead();
  control_.install(FailureHandler::kBulletinRecovery);
}

// The read of the store and the writing of pass Ansi are one critical section
// between the nodes of a board: the lock of the list keeps two runs from
// reading the same list and each dropping the other's caller. A run that
// cannot hold it leaves its caller pending for the next run that does. The
// replacement is still made only over the bulletin that was read, a guard
// against writers that are not this door (a sysop's editor); when another
// file stands there, the run reads it and puts its caller on top of it.
void Run::recordCaller() {
  if (!shared_.lock(settings_.ansiBulletinPath)) {
    leaveCallerPendingForTheLock();
    return;
  }
  shared_.clearAndFindPending(settings_.ansiBulletinPath,
                              settings_.plainBulletinPath);
  bool readStore = true;
  for (int replaced = 0;;) {
    RunFailure unread{};
    const AnsiTry result = tryPassAnsi(readStore, &unread);
    if (result == AnsiTry::kUnread) {
      // The list stays as it is, and so do the pending callers beside it.
      shared_.unlock();
      leaveCallerPending(unread, "(Could not read " +
                                     logName(settings_.ansiBulletinPath) +
                                     ": caller left pending in ");
      return;
    }
    if (result == AnsiTry::kWritten) break;
    // After a recovery pass Ansi starts again with the rows read so far.
    readStore = result == AnsiTry::kReplaced;
    if (!readStore) continue;
    // A lock taken over while this run stalled: the run that took it writes
    // the list now, so this run's caller waits beside it, as the pending
    // rows it took in do.
    if (!shared_.held()) {
      shared_.unlock();
      list_ = ListRead();
      leaveCallerPendingForTheLock();
      return;
    }
    if (++replaced >= kMaxReplaceTries) {
      control_.install(FailureHandler::kErrorLog);
      throw RunFailure{fail::kFileAlreadyExists, PhaseNumber::kWriteBulletin};
    }
    list_ = ListRead();
    control_.install(FailureHandler::kBulletinRecovery);
  }
  if (FileIdentity written;
      platform_.files.identify(settings_.ansiBulletinPath, &written).ok())
    ansiIdentity_ = written;
  removeTakenInRows();
  shared_.unlock();
}

// While the recovery is in force, a failure of this try recreates both
// bulletins. Any other handler, or a recovery taken too often, is met at the
// top of the phases.
Run::AnsiTry Run::tryPassAnsi(bool readStore, RunFailure* unread) {
  try {
    if (readStore) {
      try {
        readList();
      } catch (const RunFailure& failure) {
        if (listMissingOrNoList(platform_.files, settings_.ansiBulletinPath,
                                failure.code))
          throw;
        *unread = failure;
        return AnsiTry::kUnread;
      }
    }
    takeInPendingRows();
    return writePass(BulletinPass::kAnsi, list_.seen, true) ==
                   Written::kReplaced
               ? AnsiTry::kReplaced
               : AnsiTry::kWritten;
  } catch (const RunFailure&) {
    if (control_.inForce() != FailureHandler::kBulletinRecovery ||
        recoveries_ >= kMaxRecoveries)
      throw;
    return recoverBulletins();
  }
}

// The plain bulletin shows the list the ANSI bulletin holds. Once a later
// run has put its caller on top of the ANSI bulletin, that run writes the
// plain bulletin of the longer list; this run's would drop that caller, so
// it is written only while the ANSI bulletin is still the one this run
// wrote, and only over the plain bulletin that stood there when that was
// found: a node that wrote the plain bulletin in between may hold a newer
// list, so the test is made again. A catch-up on the way out leaves the
// local screen as the road out left it.
void Run::writePlainBulletin(PlainPass kind) {
  auto leftToTheNextRun = [&] {
    logAndGoOn(errorLogRecord(
        RunFailure{shared_.lockFailure(), PhaseNumber::kBulletinLock},
        "(" + leftOverLockNote() + logName(settings_.plainBulletinPath) +
            " left to the next run)"));
  };
  // Without the lock the plain bulletin is left to the next run that holds
  // it; this run's caller still sees the list it read with itself on top.
  if (!shared_.ownPending().empty() ||
      !shared_.lock(settings_.ansiBulletinPath)) {
    buildPass(BulletinPass::kPlain, kind == PlainPass::kFull);
    // The Plain pass writes the rows of pass Ansi's store as they are.
    shownPlain_ = composeBulletin(BulletinPass::kPlain, settings_, row_,
                                  list_.store, list_.colour);
    if (shared_.ownPending().empty()) leftToTheNextRun();
    return;
  }
  for (int tries = 1;; ++tries) {
    WriteCondition seen = seenAt(platform_.files, settings_.plainBulletinPath);
    if (!ansiStillOurs()) break;
    if (writePass(BulletinPass::kPlain, seen, kind == PlainPass::kFull) ==
        Written::kDone)
      break;
    // Taken over while this run stalled: the run that took it writes it.
    if (!shared_.held()) {
      leftToTheNextRun();
      shared_.unlock();
      return;
    }
    if (tries >= kMaxReplaceTries)
      throw RunFailure{fail::kFileAlreadyExists, PhaseNumber::kWriteBulletin};
  }
  // Both bulletins are written: the web page and the JSON of the list
  // follow, made without the lock (list_copies.cc).
  shared_.unlock();
  writeListCopies();
}

// Building a pass is met by the recovery in pass Ansi and by the error log
// in pass Plain; writing it always by the error log.
void Run::buildPass(BulletinPass pass, bool clearScreen) {
  at(PhaseNumber::kBuildBulletin, [&] {
    startPass(pass, &list_.colour);
    if (clearScreen) throwIfFailed(platform_.console.clear());
  });
  control_.install(FailureHandler::kErrorLog);
}

// A bulletin replaces the list only while the lock is still this run's: the
// test comes right before the rename, and a lock lost meanwhile is met by
// the caller as another node's newer file.
Run::Written Run::writePass(BulletinPass pass, const WriteCondition& over,
                            bool clearScreen) {
  buildPass(pass, clearScreen);
  const WriteCondition guarded = over.whileHeld(shared_.heldLock());
  try {
    at(PhaseNumber::kWriteBulletin, [&] {
      writeBulletin(pass, settings_, row_, list_.store, list_.colour,
                    platform_.files, guarded);
    });
  } catch (const RunFailure& failure) {
    if (foundNewer(failure, guarded)) return Written::kReplaced;
    throw;
  }
  return Written::kDone;
}

// The file's identity, unchanged since this run wrote it, tells without
// reading it back. When it changed (another run replaced the file, maybe
// with the same bytes) or cannot be had (a device or FIFO as the bulletin),
// the file is compared with the text this run wrote, composed again: the
// store and colour are still those of the Ansi pass.
bool Run::ansiStillOurs() {
  FileIdentity now;
  if (ansiIdentity_ &&
      platform_.files.identify(settings_.ansiBulletinPath, &now).ok() &&
      now == *ansiIdentity_)
    return true;
  return !fileDiffers(platform_.files, settings_.ansiBulletinPath,
                      composeBulletin(BulletinPass::kAnsi, settings_, row_,
                                      list_.store, list_.colour));
}

// A lost carrier unwinds from wherever the carrier test found it (the line's
// opening, or any prompt of the showing) to here.
Run::PassEnd Run::handOver(BulletinPass pass) {
  try {
    return openLineAndShow(pass);
  } catch (const CarrierLost&) {
    return PassEnd::kCarrierLost;
  }
}

Run::PassEnd Run::openLineAndShow(BulletinPass pass) {
  if (quietRun_) return PassEnd::kGoOn;
  openCallerLine();
  if (!listShownAfter(pass, settings_, drop_)) return PassEnd::kGoOn;
  Showing showing{platform_,
                  settings_,
                  drop_,
                  port_,
                  pass,
                  pass == BulletinPass::kAnsi ? settings_.ansiBulletinPath
                                              : settings_.plainBulletinPath,
                  &stopRequested_,
                  {},
                  limits_.idleMs};
  const std::string& shown =
      pass == BulletinPass::kAnsi ? shownAnsi_ : shownPlain_;
  if (!shown.empty()) showing.text = &shown;
  showing.paging = pagingFor(options_.screenRows, drop_);
  showing.lineCharset = options_.lineCharset;
  showing.endsAtMs = limits_.endsAtMs;
  showList(platform_, showing);
  return stopRequested_ ? PassEnd::kStopped : PassEnd::kGoOn;
}

void Run::openCallerLine() {
  PortSource source = at(PhaseNumber::kPortChoice, [&] {
    if (platform_.line.isOpen()) throwIfFailed(platform_.line.close());
    return choosePort(drop_, &port_, options_.lineNamed);
  });
  if (source == PortSource::kLocal) return;
  if (source == PortSource::kPortFile) {
    // The port-file box stays in force after the file is read, through the
    // rest of the port choice, until the error log takes over for the open.
    control_.install(FailureHandler::kPortFileBox);
    at(PhaseNumber::kPortFile, [&] { readPortFile(platform_.files, &port_); });
  }
  setLineParameters(drop_, settings_, &port_);
  control_.install(FailureHandler::kErrorLog);
  at(PhaseNumber::kOpenLine,
     [&] { throwIfFailed(platform_.line.open(lineDescriptor(port_))); });
  // The test's CR is handed over with it: nothing may follow before the next
  // pass closes the line, and a line that cannot take the CR fails the test.
  at(PhaseNumber::kCarrierTest, [&] {
    checkCarrier(platform_, port_);
    throwIfFailed(platform_.line.flush());
  });
}

Run::Road Run::react(const RunFailure& failure) {
  // Every reaction ends the run, so the lock is not needed any more; on a
  // process out of file descriptors its one is what lets the log open.
  shared_.unlock();
  switch (control_.inForce()) {
    case FailureHandler::kConfigurationBox:
      showConfigurationBox(platform_.console);
      return Road::kClosingSteps;
    case FailureHandler::kDropFileBox:
      showDropFileBox(platform_.console, boxedDropFile_.empty()
                                             ? settings_.dropFilePath
                                             : boxedDropFile_);
      return Road::kClosingSteps;
    case FailureHandler::kPortFileBox:
      // A box that cannot be shown is a failure in the handler's own work.
      return showPortFileBox(platform_.console, port_.baseName).ok()
                 ? Road::kExitPhase
                 : Road::kClosingSteps;
    case FailureHandler::kErrorLog:
      // A caller whose failure is on record gets nothing more on the line.
      if (appendErrorLog(failure, logNote_)) quietRun_ = true;
      return Road::kClosingSteps;
    case FailureHandler::kBulletinRecovery:
      // Met by recordCaller; a failure that gets here is one of the
      // recovery's own work, or one after the recoveries allowed. A bulletin
      // that cannot be created would leave every run without a trace (a
      // wrong path is the likeliest mistake of a new board), so that one is
      // logged.
      if (failure.phase == PhaseNumber::kRecovery &&
          appendErrorLog(failure, logNote_))
        quietRun_ = true;
      return Road::kClosingSteps;
  }
  return Road::kClosingSteps;
}

// Both bulletins are created anew, and the run goes on with pass Ansi. A
// failure of the recovery's own work is not met by the recovery again. The
// ANSI bulletin is replaced only while it is the file the reading found, so
// that a list another node wrote meanwhile is read rather than wiped.
Run::AnsiTry Run::recoverBulletins() {
  ++recoveries_;
  for (const std::string* path :
       {&settings_.ansiBulletinPath, &settings_.plainBulletinPath}) {
    const bool ansi = path == &settings_.ansiBulletinPath;
    const WriteCondition over = list_.seen.whileHeld(shared_.heldLock());
    try {
      at(PhaseNumber::kRecovery, [&] {
        recreateBulletin(platform_.files, *path,
                         ansi ? over : WriteCondition{});
      });
    } catch (const RunFailure& failure) {
      if (ansi && foundNewer(failure, over)) return AnsiTry::kReplaced;
      logNote_ = "(Could not create " + logName(*path) + ")";
      throw;
    }
  }
  // Pass Ansi replaces the file the recovery made.
  list_.seen = seenAt(platform_.files, settings_.ansiBulletinPath);
  return AnsiTry::kRecovered;
}

// A failure of the log itself is reported nowhere: the run goes on as it
// would have either way.
bool Run::appendErrorLog(const RunFailure& failure, const std::string& note) {
  return appendToErrorLog(errorLogRecord(failure, note));
}

bool Run::appendToErrorLog(const std::string& record) {
  return platform_.files.openAppend(kErrorLogName, &errorLog_).ok() &&
         errorLog_->write(record).ok();
}

// The farewell skip is plain code here: a write that fails drops the rest of
// the farewell, and the closing steps follow.
void Run::runExitPhase() {
  if (!port_.isLocal && !quietRun_ && platform_.line.isOpen()) {
    // Three lines, each ended by the line's CR: a blank, an LF, nothing.
    for (std::string_view text : {" ", "\n", ""}) {
      if (!platform_.line
               .write(std::string(text) + std::string(codes::kCallerLineEnd))
               .ok())
        break;
    }
  }
  runClosingSteps();
}

// The immediate end is plain code here: a step that fails ends the program
// where it stands.
void Run::runClosingSteps() {
  shared_.unlock();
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
