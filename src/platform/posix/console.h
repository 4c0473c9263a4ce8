// The local screen, keyboard and speaker on POSIX.
//
// The screen is standard output, or the file or terminal named by
// CALLROLL_CONSOLE (opened for appending, created when missing, under the
// link rule of posix/safe_open.h: a link or block device that the rule
// refuses leaves the screen nowhere). When the caller's line is the
// program's standard input and output (lineUsesStdio in line_devices.h), the
// screen is never standard output: it is CALLROLL_CONSOLE, or nowhere, and
// there is no keyboard. A CALLROLL_CONSOLE that cannot be opened leaves the
// screen nowhere too, so that a mistyped name costs the run nothing; so
// does a screen that goes away (a pipe whose reader has left, a terminal that
// hung up) or that takes nothing for kWriteStallMs (a reader that stopped
// reading, a terminal held by flow control). A termination signal ends a
// write that waits, the rest of it dropped. A screen whose write fails in any
// other way (a full disk, /dev/full, an I/O error) is dropped as well: the
// local screen never fails a run. A pipe or terminal is written through a
// non-blocking description of the console's own, so that the board's
// standard output stays as it is.
//
// Text is code page 437. When the locale is UTF-8, bytes 128 to 255 are
// written as the Unicode characters that code page 437 shows for them, and
// the two arrows that the MORE prompt's erasing uses, bytes 24 and 30, as
// the glyphs a PC screen shows for them, "↑" and "▲" (every other byte below
// 128 passes unchanged: ESC sequences, CR, LF, BS, BEL and FF keep their
// meaning to the terminal). Otherwise every byte passes unchanged. Clearing
// is ESC "[2J" ESC "[H"; the text window is reset with ESC "[r"; the beep is
// BEL. The "CON" channel writes to the same screen in the same way
// (system_console.h).
//
// The keyboard is standard input; a terminal is put in raw mode
// (posix/terminal.h). An escape sequence (ESC "[" ... final byte, or ESC "O"
// and one byte) that comes in within a moment of its ESC is one extended key,
// reported as "\0" followed by the sequence's final byte. At the end of
// input, or without a keyboard, every wait answers "\r" at once.
//
// A box's report goes to standard error, through a non-blocking description
// of its own under the same stall guard as the screen, unless standard error
// is the screen or the caller's line: the same file (device and inode) as
// the screen's descriptor, as standard input or output when the line is
// stdio, as a socket or device that CALLROLL_COM1 to CALLROLL_COM4 name, or
// as the system's serial device of a port. A report that fails drops the
// reports for the rest of the run.
//
// Tones go to the PC speaker: its input device
// (/dev/input/by-path/*-pcspkr-event-spkr), else the tone request of the
// virtual console when the screen is one. Without either they are silent;
// either way a tone lasts its full time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/system_console.h"

namespace callroll {

// True when the locale's character type (the first non-empty of LC_ALL,
// LC_CTYPE and LANG) names UTF-8 ("UTF-8" or "utf8", in any case).
bool localeIsUtf8(const EnvLookup& env);

// The UTF-8 text that stands for code page 437 text `bytes` on a UTF-8
// screen (see above).
std::string cp437ToUtf8(std::string_view bytes);

struct ConsoleSetup {
  int output = -1;           // descriptor of the screen; -1: nowhere
  bool ownsOutput = false;   // close `output` with the console
  int keyboard = -1;         // descriptor of the keyboard; -1: none
  bool rawKeyboard = false;  // put a keyboard that is a terminal in raw mode
  bool utf8 = false;         // translate code page 437 to UTF-8
  int report = -1;           // descriptor of the reports; -1: none
  bool ownsReport = false;   // close `report` with the console
};

class PosixConsole : public SystemConsole {
 public:
  // Takes the keyboard into raw mode when asked (and it is a terminal).
  explicit PosixConsole(ConsoleSetup setup);
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  Status write(std::string_view bytes) override;
  Status clear() override;
  Status resetWindow() override;
  // A negative time-out waits without limit.
  bool waitKey(int timeoutMs, std::string* key) override;
  void report(std::string_view text) override;
  Status beep() override;
  // Never fails: a machine without a speaker is silent.
  Status tone(int hertz, double ticks) override;

 private:
  class Speaker;
  // Waits at most timeoutMs for input and appends what came to pending_;
  // false when nothing came. Sets keyboardEnded_ at the end of input.
  bool readMore(int timeoutMs);

  ConsoleSetup setup_;
  bool outputIsTerminal_;
  bool screenGone_ = false;
  bool reportGone_ = false;
  bool rawEntered_ = false;
  bool keyboardEnded_ = false;
  std::string pending_;  // keyboard bytes read but not yet taken as keys
  std::unique_ptr<Speaker> speaker_;
};

// True when descriptor `fd` is open on neither the screen's descriptor
// `screen` (-1: none) nor the caller's line of any port under `env` (see
// above).
bool reportsApart(int fd, int screen, const EnvLookup& env);

// The console of this process, from the environment as described above.
std::unique_ptr<PosixConsole> makePosixConsole(const EnvLookup& env);

}  // namespace callroll
