// One run of the door: start-up, configuration, the caller, the previous
// bulletin, the two bulletin passes with their online steps, and the exit
// phase. execute() walks through them top to bottom. This is the one place
// that decides what a failure means: every step is called under the phase
// number of that step, the handler in force is installed here, and react()
// makes each handler's reaction.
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
#include "run/run_options.h"

namespace callroll {

// How long a run waits for the lock of the bulletins before it goes on
// without it.
inline constexpr int kBulletinLockWaitMs = 10000;

struct Showing;

// The showing of a pass as a run makes it: ShowBulletin under
// PhaseNumber::kShowing, each of its carrier tests under kCarrierTest, then
// FinishShowing under kFinishShowing. Sets showing.checkCarrier. A failure
// comes out as the RunFailure of its step; a lost carrier as CarrierLost.
void showList(Platform& platform, Showing& showing);

class Run {
 public:
  // `options` as the board gave them; the default is the run of a door
  // started with no arguments.
  explicit Run(Platform& platform, RunOptions options = {});
  ~Run();

  // The whole run. Returns when the program would end: after the closing
  // steps, or after a failure in start-up (which no handler meets). Never
  // throws.
  void execute();

  // What the run knew when it ended, for tests.
  bool quietRun() const { return quietRun_; }
  bool stopRequested() const { return stopRequested_; }
  const ModemPort& port() const { return port_; }

 private:
  // Where the phases lead when they end: the exit phase (farewell, then the
  // closing steps) or straight to the closing steps.
  enum class Road { kExitPhase, kClosingSteps };
  // How a pass's hand-over ended: the run goes on, or the caller stopped
  // the list and the run goes to the exit phase.
  enum class PassEnd { kGoOn, kStopped };

  bool startUp();
  Road runPhases();
  void configure();             // phase 100
  ScreenResult captureCaller(); // phase 200
  void takeDoor32Line();
  void prepare();               // phase 300
  void recordCaller();          // the previous bulletin and pass Ansi
  void writePlainBulletin();    // pass Plain
  void writePass(BulletinPass pass);
  bool ansiStillOurs();
  PassEnd handOver(BulletinPass pass);
  void openCallerLine();

  // The reaction of the handler in force to a failure that reached the top
  // of the phases, and where the run goes from there.
  Road react(const RunFailure& failure);
  // The bulletin recovery; false when it cannot be made (its own work
  // failed, or it was taken too often).
  bool recoverBulletins();
  void appendErrorLog(const RunFailure& failure);
  void runExitPhase();
  void runClosingSteps();

  Platform& platform_;
  RunOptions options_;
  // The files as seen from the working folder, once configure has set it.
  RunFiles files_;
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
  // The file the drop-file box names when it is not configuration line 2's.
  std::string boxedDropFile_;

  std::unique_ptr<FileLock> bulletinLock_;
  std::unique_ptr<OutputFile> errorLog_;
};

}  // namespace callroll
