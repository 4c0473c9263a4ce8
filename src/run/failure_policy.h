// The failure policy of a run: the phase numbers by which failures are
// reported, the handler kinds, and which handler is in force.
//
// The modules below the run report a failure by throwing a Failure
// (base/failure.h) that holds only its code. The run calls every step under
// the phase number of that step (Run::at), which turns the Failure into a
// RunFailure carrying that phase, and the handler in force decides the
// reaction (Run::react). Nothing below src/run/ marks a phase or installs a
// handler.
#pragma once

#include <new>

#include "base/failure.h"
#include "base/status.h"
#include "run/memory_reserve.h"

namespace callroll {

// The marks that name the steps of a run in failure reports. One number can
// cover several steps that are not neighbours in the run, so each step has
// a name of its own. The exit phase (900) and the writing of the error log
// (910) carry marks too, but a failure there is never reported: the farewell
// and the closing steps drop what failed, and a failure of the error log
// itself goes to the closing steps.
enum class PhaseNumber {
  kConfiguration = 100,     // the configuration file and the settings
  kCaller = 200,            // drop file, screening, caller row, arrival tones
  kRecovery = 300,          // recreating both bulletins
  kPreviousBulletin = 400,  // reading the previous ANSI bulletin
  kBulletinLock = 400,      // locking the bulletins, logged when not had
  kBuildBulletin = 400,     // setting up a pass and clearing the screen
  kWriteBulletin = 500,     // writing the bulletin file of a pass
  kFinishShowing = 500,     // the closing clears after a showing
  kWriteListCopy = 550,     // writing the list's web page or JSON
  kPortChoice = 600,        // closing the line, choosing the port
  kOpenLine = 700,          // opening the caller's line
  kCarrierTest = 800,       // the carrier test, wherever it runs
  kPortFile = 910,          // reading Com3.Def or Com4.Def
  kShowing = 910,           // showing the list with its prompts
};

// The handler kinds that can meet a failure. The others of a run are plain
// code where they apply: before configuration a failure ends the program
// (Run::startUp), a level list ends at an item that fails (Run::configure),
// and the farewell and the closing steps drop what fails (Run::runExitPhase,
// Run::runClosingSteps).
enum class FailureHandler {
  kConfigurationBox,
  kDropFileBox,
  kBulletinRecovery,
  kErrorLog,
  kPortFileBox,
};

// What a failing step hands to the handler in force.
struct RunFailure {
  int code = 0;
  PhaseNumber phase = PhaseNumber::kConfiguration;
  bool operator==(const RunFailure&) const = default;
};

// Runs one step of the run under its phase number: a Failure that the step
// reports becomes a RunFailure of that phase, and so does running out of
// memory (code 7), which the step's reaction then meets like any other
// failure rather than the program aborting. A RunFailure from a step called
// inside it (the carrier test inside the showing) keeps its own.
template <class Step>
auto at(PhaseNumber phase, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure& failure) {
    throw RunFailure{failure.code, phase};
  } catch (const std::bad_alloc&) {
    // The step's memory is given back by now: the reserve is taken anew, so
    // that the recovery, which runs a pass again, can meet a second time.
    renewMemoryReserve();
    throw RunFailure{fail::kOutOfMemory, phase};
  }
}

// The handler in force. Installing one replaces the one before; it stays in
// force until the next installation, across passes.
class FailureControl {
 public:
  void install(FailureHandler handler) { handler_ = handler; }
  FailureHandler inForce() const { return handler_; }

 private:
  FailureHandler handler_ = FailureHandler::kConfigurationBox;
};

}  // namespace callroll
