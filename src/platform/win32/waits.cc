#include "platform/win32/waits.h"

namespace callroll {

namespace {

// The flag decides; the event only wakes the waits that are waiting when it
// comes. Both are touched from the handler's own thread.
volatile LONG gTerminated = 0;
volatile LONG gEvents = 0;

// The console whose mode a second event puts back.
HANDLE volatile gModeConsole = INVALID_HANDLE_VALUE;
volatile DWORD gSavedMode = 0;

// Made once, before any handler can run (catchConsoleControl makes both),
// and never closed: the handler may use them until the process ends.
HANDLE closingDoneEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void restoreConsoleMode() {
  HANDLE console = gModeConsole;
  if (console != INVALID_HANDLE_VALUE) ::SetConsoleMode(console, gSavedMode);
}

bool endsTheProcess(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
         event == CTRL_SHUTDOWN_EVENT;
}

}  // namespace

HANDLE terminationEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleControl(DWORD event) {
  if (::InterlockedIncrement(&gEvents) > 1) {
    // A second event: the run was given its chance already.
    restoreConsoleMode();
    ::TerminateProcess(::GetCurrentProcess(), kControlExitStatus);
    return TRUE;
  }
  ::InterlockedExchange(&gTerminated, 1);
  ::SetEvent(terminationEvent());
  if (endsTheProcess(event)) {
    // Returning lets Windows end the process, so the run's closing steps
    // are waited for first; what they leave undone after the bound is lost
    // either way, but the console gets its mode back.
    if (::WaitForSingleObject(closingDoneEvent(), kClosingWaitMs) !=
        WAIT_OBJECT_0)
      restoreConsoleMode();
  }
  return TRUE;
}

void catchConsoleControl() {
  static const bool installed = [] {
    terminationEvent();
    closingDoneEvent();
    return ::SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
  }();
  (void)installed;
}

bool terminationRequested() { return gTerminated != 0; }

void closingStepsDone() { ::SetEvent(closingDoneEvent()); }

void rememberConsoleMode(HANDLE console, DWORD mode) {
  gSavedMode = mode;
  gModeConsole = console;
}

void forgetConsoleMode(HANDLE console) {
  if (gModeConsole == console) gModeConsole = INVALID_HANDLE_VALUE;
}

void setTerminationForTest(bool requested) {
  ::InterlockedExchange(&gTerminated, requested ? 1 : 0);
  ::InterlockedExchange(&gEvents, requested ? 1 : 0);
  if (requested) {
    ::SetEvent(terminationEvent());
  } else {
    ::ResetEvent(terminationEvent());
    ::ResetEvent(closingDoneEvent());
  }
}

WaitResult waitFor(HANDLE handle, DWORD waitMs) {
  if (terminationRequested()) return WaitResult::kTerminated;
  HANDLE handles[2] = {terminationEvent(), handle};
  DWORD count = handle != nullptr ? 2 : 1;
  DWORD ready = ::WaitForMultipleObjects(count, handles, FALSE, waitMs);
  // The flag, not which handle woke the wait, decides: a test's reset may
  // leave the event as it was a moment ago.
  if (terminationRequested()) return WaitResult::kTerminated;
  if (ready == WAIT_OBJECT_0 + 1) return WaitResult::kReady;
  if (ready == WAIT_TIMEOUT) return WaitResult::kTimeout;
  if (ready == WAIT_OBJECT_0) return WaitResult::kTimeout;  // a stale event
  return WaitResult::kFailed;
}

long long monotonicMs() { return static_cast<long long>(::GetTickCount64()); }

}  // namespace callroll
