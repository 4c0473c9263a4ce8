// Failures, the handler in force, and the phase marks that name the steps of a
// run in failure reports.
//
// A failing step throws a RunFailure carrying the failure code and the phase
// mark in force. The one FailureControl of a run holds which handler is in
// force; the run sequence (run.h) catches the failure and reacts as that
// handler says. A handler stays in force until the next install().
#pragma once

#include "base/status.h"

namespace callroll {

enum class PhaseNumber {
  kNone = 0,  // start-up: no mark yet
  k100 = 100,
  k200 = 200,
  k300 = 300,
  k400 = 400,
  k500 = 500,
  k600 = 600,
  k700 = 700,
  k800 = 800,
  k900 = 900,
  k910 = 910,
};

enum class FailureHandler {
  kNone,
  kConfigurationBox,
  kLevelListSkip,
  kDropFileBox,
  kBulletinRecovery,
  kErrorLog,
  kPortFileBox,
  kFarewellSkip,
  kImmediateEnd,
};

// What a failing step hands to the handler in force. Thrown as an exception.
struct RunFailure {
  int code = 0;
  PhaseNumber phase = PhaseNumber::kNone;
  bool operator==(const RunFailure&) const = default;
};

// Thrown to leave the phases for the exit phase: a stop at a page prompt, a
// lost carrier, the end of the run after the screening.
struct GoToExitPhase {};

class FailureControl {
 public:
  // Makes `handler` the one in force, replacing the one before.
  void install(FailureHandler handler) { handler_ = handler; }
  FailureHandler inForce() const { return handler_; }

  PhaseNumber phase() const { return phase_; }
  void setPhase(PhaseNumber phase) { phase_ = phase; }

  // Throws RunFailure{code, phase()}.
  [[noreturn]] void raise(int code) const { throw RunFailure{code, phase_}; }

  // Does nothing on success; otherwise raise(status.code()).
  void check(const Status& status) const {
    if (!status.ok()) raise(status.code());
  }

 private:
  FailureHandler handler_ = FailureHandler::kNone;
  PhaseNumber phase_ = PhaseNumber::kNone;
};

// Sets the phase mark for a scope and puts the one before back when the scope
// ends, so that a step called from another (the carrier test inside the
// showing) reports its own mark while it runs.
class PhaseMark {
 public:
  PhaseMark(FailureControl& control, PhaseNumber phase)
      : control_(control), previous_(control.phase()) {
    control_.setPhase(phase);
  }
  ~PhaseMark() { control_.setPhase(previous_); }
  PhaseMark(const PhaseMark&) = delete;
  PhaseMark& operator=(const PhaseMark&) = delete;

 private:
  FailureControl& control_;
  PhaseNumber previous_;
};

}  // namespace callroll
