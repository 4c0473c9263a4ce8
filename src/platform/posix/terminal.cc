#include "platform/posix/terminal.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/waits.h"

namespace callroll {

namespace {

// Read by signal handlers, so plain data set before the handlers go in.
int gFd = -1;
struct termios gSaved;
struct termios gRaw;
volatile sig_atomic_t gActive =
    0;  // raw mode wanted (between enter and restore)
volatile sig_atomic_t gIsRaw = 0;  // raw mode in force on the terminal
bool gAtExitDone = false;

// SIGTERM, SIGHUP and SIGINT are a lost carrier (posix/waits.h), whose
// second copy puts the remembered mode back; SIGQUIT ends the program here.
constexpr int kEndingSignals[] = {SIGQUIT};

// Only async-signal-safe calls from here to the handlers' end.
void applySaved() {
  if (!gIsRaw) return;
  ::tcsetattr(gFd, TCSANOW, &gSaved);
  gIsRaw = 0;
}

void applyRaw() {
  if (!gActive || gIsRaw) return;
  if (::tcsetattr(gFd, TCSANOW, &gRaw) == 0) gIsRaw = 1;
}

void setDisposition(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// Restores the terminal and lets the signal do what it would have done: the
// raised copy is delivered, with the default action, once this returns.
void onEndingSignal(int sig) {
  int saved = errno;
  applySaved();
  setDisposition(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

void onStop(int);

void onContinue(int) {
  int saved = errno;
  applyRaw();
  setDisposition(SIGTSTP, onStop);
  errno = saved;
}

void onStop(int sig) {
  int saved = errno;
  applySaved();
  setDisposition(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

// Installs `handler` unless the signal was ignored when the program started
// (a board that runs the door with SIGINT ignored keeps it so).
void catchSignal(int sig, void (*handler)(int)) {
  struct sigaction current;
  if (::sigaction(sig, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN) return;
  setDisposition(sig, handler);
}

void restoreAtExit() { restoreKeyboard(); }

}  // namespace

bool enterRawKeyboard(int fd) {
  if (gActive || !::isatty(fd)) return false;
  struct termios saved;
  if (::tcgetattr(fd, &saved) != 0) return false;
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gFd = fd;
  gSaved = saved;
  gRaw = raw;
  for (int sig : kEndingSignals) catchSignal(sig, onEndingSignal);
  catchSignal(SIGTSTP, onStop);
  catchSignal(SIGCONT, onContinue);
  if (!gAtExitDone) {
    ::atexit(restoreAtExit);
    gAtExitDone = true;
  }
  rememberTerminalMode(fd, saved);
  gActive = 1;
  applyRaw();
  if (!gIsRaw) {
    gActive = 0;
    forgetTerminalMode(fd);
    return false;
  }
  return true;
}

void restoreKeyboard() {
  gActive = 0;
  applySaved();
  forgetTerminalMode(gFd);
}

void suspendRawKeyboard() { applySaved(); }

void resumeRawKeyboard() { applyRaw(); }

}  // namespace callroll
