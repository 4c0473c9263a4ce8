// The terminal mode of the local keyboard.
//
// While the program runs, a keyboard that is a terminal is in raw mode: keys
// come one at a time as they are pressed, without echo, and Enter gives CR.
// The mode it had before comes back when the program ends by any road: exit()
// and the end of main(), SIGQUIT, which then ends the program as it would
// have, and the second termination signal (SIGTERM, SIGHUP, SIGINT;
// posix/waits.h), which ends it at once. While the program is stopped (SIGTSTP)
// the terminal has its old mode; SIGCONT makes it raw again. Signals that the
// program was started with ignored stay ignored.
//
// The state is the process's: there is one keyboard.
#pragma once

namespace callroll {

// Puts terminal `fd` in raw mode and arranges for its mode to be restored.
// False, and nothing changed, when `fd` is no terminal or raw mode is not
// had; false also when a keyboard is in raw mode already.
bool enterRawKeyboard(int fd);

// Gives the keyboard its old mode back for good. Does nothing when no
// keyboard is in raw mode.
void restoreKeyboard();

// Gives the keyboard its old mode back for a while (a child process that
// uses the terminal runs in between) and makes it raw again.
void suspendRawKeyboard();
void resumeRawKeyboard();

}  // namespace callroll
