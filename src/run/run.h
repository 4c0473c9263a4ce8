// One run of the door: start-up, configuration, the caller, the previous
// bulletin, the two bulletin passes with their online steps, and the exit
// phase. execute() walks through them top to bottom; the one FailureControl of
// the run says which handler meets a failure, and react() is the one place
// where each handler's reaction is made.
#pragma once

#include <memory>
#include <string>

#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "caller/caller_row.h"
#include "caller/drop_file.h"
#include "config/settings.h"
#include "online/modem_port.h"
#include "platform/platform.h"
#include "run/failure.h"

namespace callroll {

// How long a run waits for the lock of the bulletins before it goes on
// without it.
inline constexpr int kBulletinLockWaitMs = 10000;

class Run {
 public:
  explicit Run(Platform& platform);
  ~Run();

  // The whole run. Returns when the program would end: after the closing
  // steps, at once under the immediate end, or after a failure in start-up
  // (which no handler meets). Never throws.
  void execute();

  // What the run knew when it ended, for tests.
  bool quietRun() const { return quietRun_; }
  bool stopRequested() const { return stopRequested_; }
  const ModemPort& port() const { return port_; }

 private:
  // Thrown by runClosingSteps and by the immediate end: the program ends.
  struct ProgramEnd {};

  void startUp();
  void configure();       // phase 100
  void captureCaller();   // phase 200
  void prepare();         // phase 300
  void bulletinPasses();  // phases 400 to 910, both passes
  void readStoreAndWriteAnsi();
  void writePlainBulletin();
  bool ansiStillOurs();
  void handOver(BulletinPass pass);

  // The reaction of the handler in force to `failure`. Returns only for the
  // bulletin recovery, after it has recreated both bulletins.
  void react(const RunFailure& failure);
  void recoverBulletins();
  [[noreturn]] void appendErrorLog(const RunFailure& failure);
  [[noreturn]] void runExitPhase();
  [[noreturn]] void runClosingSteps();

  Platform& platform_;
  FailureControl control_;

  Settings settings_;
  DropInfo drop_;
  CallerRow row_;
  RowStore store_;
  // The ANSI bulletin's identity right after this run wrote it, when known.
  FileIdentity ansiIdentity_;
  bool ansiIdentified_ = false;
  RowColour colour_;
  ModemPort port_;
  bool quietRun_ = false;
  bool stopRequested_ = false;
  int recoveries_ = 0;

  std::unique_ptr<FileLock> bulletinLock_;
  std::unique_ptr<OutputFile> errorLog_;
};

}  // namespace callroll
