// One run of the door: start-up, configuration, the caller, the previous
// bulletin, the two bulletin passes with their online steps, and the exit
// phase. execute() walks through them top to bottom. This is the one place
// that decides what a failure means: every step is called under the phase
// number of that step, the handler in force is installed here, and react()
// makes each handler's reaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "caller/caller_file.h"
#include "caller/caller_row.h"
#include "caller/drop_file.h"
#include "config/settings.h"
#include "online/modem_port.h"
#include "platform/platform.h"
#include "run/failure_policy.h"
#include "run/run_length.h"
#include "run/run_options.h"
#include "run/shared_list.h"

namespace callroll {

// How often a run reads the store again and composes its bulletin anew
// because another node replaced a bulletin after this run read it. Each
// try is lost only to a node that got its own list in, so this many nodes
// would have to write at the same moment as this one.
inline constexpr int kMaxReplaceTries = 64;

// The environment variable that sets how long a wait for a key may last
// with no key (whole seconds, 1 to kMaxIdleSeconds; anything else leaves
// kDefaultIdleLimitMs of modem_port.h).
inline constexpr std::string_view kIdleVariable = "CALLROLL_IDLE_SECONDS";
inline constexpr long long kMaxIdleSeconds = 24 * 60 * 60;

struct Showing;

// The showing of a pass as a run makes it: showBulletin under
// PhaseNumber::kShowing, each of its carrier tests under kCarrierTest, then
// finishShowing under kFinishShowing. Sets showing.checkCarrier. A failure
// comes out as the RunFailure of its step; a lost carrier as CarrierLost.
void showList(Platform& platform, Showing& showing);

// True when a run shows the caller the bulletin of `pass` after writing it:
// the list is to be shown online, and the caller's graphics mode is "GR" for
// the ANSI pass or "NG" for the plain one.
bool listShownAfter(BulletinPass pass, const Settings& settings,
                    const DropInfo& drop);

// True when a run refuses to write a copy of the list (--html, --json) at
// `path`: it names either bulletin or the error log, or, for the second copy,
// `firstCopy`, the first one (none: null). Such a copy would overwrite that
// file.
bool copyRefused(FileSystem& files, const std::string& path,
                 const Settings& settings, const std::string* firstCopy);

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
  long long idleLimitMs() const { return limits_.idleMs; }
  // The end of the run's time on the platform's clock (Clock::elapsedMs),
  // once the drop file is read; kNoEnd before.
  long long endsAtMs() const { return limits_.endsAtMs; }

 private:
  // Where the phases lead when they end: the exit phase (farewell, then the
  // closing steps) or straight to the closing steps.
  enum class Road { kExitPhase, kClosingSteps };
  // How a pass's hand-over ended: the run goes on, or the caller stopped
  // the list, or the carrier was lost, and the run goes to the exit phase.
  enum class PassEnd { kGoOn, kStopped, kCarrierLost };
  // Whether the plain pass hands over to the caller afterwards, or only
  // catches its bulletin up on the way out.
  enum class PlainPass { kFull, kCatchUp };
  // How writing a pass's bulletin ended: written, or its replacement found
  // another node's newer file in its place and left it.
  enum class Written { kDone, kReplaced };
  // What one try at pass Ansi came to: the bulletin written; the bulletins
  // recreated by the recovery, so that the pass starts again with the rows
  // read so far; another node's newer list found, to be read again; or a
  // list there that could not be read (the failure in *unread), to be left
  // as it is.
  enum class AnsiTry { kWritten, kRecovered, kReplaced, kUnread };

  bool startUp();
  Road runPhases();
  void configure();              // phase 100
  ScreenResult captureCaller();  // phase 200
  void takeDoor32Line();
  void useCallerFileLine(const CallerFile& caller);
  void prepare();       // phase 300
  void recordCaller();  // the previous bulletin and pass Ansi
  AnsiTry tryPassAnsi(bool readStore, RunFailure* unread);
  void writePlainBulletin(PlainPass kind);  // pass Plain
  void buildPass(BulletinPass pass, bool clearScreen);
  Written writePass(BulletinPass pass, const WriteCondition& over,
                    bool clearScreen);
  bool ansiStillOurs();
  // The shared list's steps as the run meets them (run_list.cc).
  // Reads the previous ANSI bulletin into list_ under the phase of the
  // reading; a failure comes out as its RunFailure.
  void readList();
  // Writes the caller's row to a pending file, logs `cause` with `note`
  // followed by the pending file's name and ")", and composes both
  // bulletins in memory for the showing. A pending file that cannot be
  // written is the error log's RunFailure.
  void leaveCallerPending(const RunFailure& cause, const std::string& note);
  // A run without the lock of the list (not had, or taken over): its
  // caller left pending with the lock's failure on record.
  void leaveCallerPendingForTheLock();
  // What a record of a lock not had says first: "Could not remove stale
  // lock PATH: " when a lock file left over that this user may not remove
  // refused it (SharedList::leftOverLock), else nothing.
  std::string leftOverLockNote() const;
  void takeInPendingRows();
  void removeTakenInRows();
  // Appends `record` to the error log and closes it at once, for a run that
  // goes on.
  void logAndGoOn(const std::string& record);
  void writeListCopies();  // list_copies.cc
  // The inactivity limit and the longest run, from the environment.
  void readIdleLimit();
  // The hand-over of a pass: openLineAndShow, with a lost carrier caught
  // as the pass's end.
  PassEnd handOver(BulletinPass pass);
  PassEnd openLineAndShow(BulletinPass pass);
  void openCallerLine();

  // The reaction of the handler in force to a failure that reached the top
  // of the phases, and where the run goes from there.
  Road react(const RunFailure& failure);
  // The bulletin recovery: kRecovered, or kReplaced when a newer ANSI
  // bulletin than the one read stands there. A failure of its own work
  // throws the RunFailure of phase 300, its note naming the bulletin.
  AnsiTry recoverBulletins();
  // Appends the record of `failure` (and `note`) to the error log, left open
  // in errorLog_. True when the record was written.
  bool appendErrorLog(const RunFailure& failure, const std::string& note = "");
  bool appendToErrorLog(const std::string& record);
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
  // The list as this run read it and puts its caller on. A try of pass Ansi
  // that found another node's newer list starts from a new one.
  struct ListRead {
    RowStore store;
    RowColour colour;
    // What stood at the ANSI bulletin's path when the store was read.
    WriteCondition seen;
    bool pendingTakenIn = false;  // the pending rows are in the store
  } list_;
  // The ANSI bulletin's identity right after this run wrote it, when known.
  std::optional<FileIdentity> ansiIdentity_;
  ModemPort port_;
  bool quietRun_ = false;
  bool stopRequested_ = false;
  int recoveries_ = 0;
  // The file the drop-file box names when it is not configuration line 2's.
  std::string boxedDropFile_;
  SharedList shared_;
  // The bulletins shown when this run left its caller pending: composed in
  // memory.
  std::string shownAnsi_;
  std::string shownPlain_;
  // The note of the record that the error-log reaction, or the recovery's,
  // appends, when its failure has one.
  std::string logNote_;
  // How long the run and each wait for a key may last, on the platform's
  // clock (Clock::elapsedMs).
  struct Limits {
    long long idleMs = kDefaultIdleLimitMs;
    long long maxSeconds = kDefaultRunSeconds;
    long long startedAtMs = 0;    // when execute() began
    long long endsAtMs = kNoEnd;  // when the run's time is out
  } limits_;

  std::unique_ptr<OutputFile> errorLog_;
};

}  // namespace callroll
