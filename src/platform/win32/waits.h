// The console's control events on Windows, taken as a lost carrier, as the
// termination signals are on POSIX (posix/waits.h).
//
// Ctrl-C, Ctrl-Break, a closed console window, a log-off or a shut-down end
// a run as a lost carrier does: once one has come, every wait of the Windows
// platform ends within 50 ms (the line reports a hang-up and its modem
// status reads 0, a key wait answers at once, a tone stops, the lock wait and
// a stalled write give up), so that the run writes what it still owes and
// runs its closing steps. Ctrl-C and Ctrl-Break are then handled: the
// program goes on to its end. For the others Windows ends the process when
// the handler returns (about 5 s after the event at most), so the handler
// waits up to kClosingWaitMs for the closing steps first. A second event
// ends the program at once, the console's mode put back first.
#pragma once

#include <windows.h>

namespace callroll {

// Milliseconds since the system started (GetTickCount64): only differences
// mean anything. Never fails, never wraps and never goes back when the wall
// clock is set.
long long monotonicMs();

// How long the handler of a closing console (or log-off, or shut-down)
// waits for the run's closing steps, below the system's own limit.
inline constexpr DWORD kClosingWaitMs = 4000;

// The exit status of a program that a second event ends, as Windows gives a
// program that Ctrl-C ends.
inline constexpr UINT kControlExitStatus = 0xC000013A;

// Installs the console control handler. A process started with Ctrl-C
// turned off (SetConsoleCtrlHandler(NULL, TRUE) by its parent) keeps it so.
// Safe to call more than once.
void catchConsoleControl();

// True once a control event has come.
bool terminationRequested();

// A manual-reset event, signalled from the first control event on: a wait
// that waits for it too ends at once.
HANDLE terminationEvent();

// The handler itself, as the system calls it on a thread of its own.
BOOL WINAPI onConsoleControl(DWORD event);

// Tells the handler of a closing console that the closing steps are over,
// so that it returns and lets Windows end the process.
void closingStepsDone();

// The console output mode that a second event puts back before the program
// ends (one console; the newest wins). Set before the mode it undoes.
void rememberConsoleMode(HANDLE console, DWORD mode);
void forgetConsoleMode(HANDLE console);

// For the tests: as if a control event had come, or none (the event
// reset too).
void setTerminationForTest(bool requested);

enum class WaitResult {
  kReady,       // `handle` was signalled
  kTimeout,     // nothing within the time
  kTerminated,  // a control event came before or during the wait
  kFailed,      // the wait itself failed (a handle that cannot be waited on)
};
// Waits at most waitMs (INFINITE: no limit) for `handle`, blocking while it
// waits; with `handle` null it only sleeps. Ends early at a control event.
WaitResult waitFor(HANDLE handle, DWORD waitMs);

}  // namespace callroll
