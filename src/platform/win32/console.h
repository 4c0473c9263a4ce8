// The local screen, keyboard and speaker on Windows.
//
// The screen is standard output, or the file named by CALLROLL_CONSOLE
// (opened for appending, created when missing; one that cannot be opened
// leaves the screen nowhere, so that a mistyped name costs the run nothing).
// A screen that goes away (a pipe whose reader has left) drops what is
// written, and so does one that takes nothing for 60 seconds (a pipe that
// nobody reads: kLineWriteStallMs, platform.h) or is still taking nothing at
// a console control event (win32/waits.h), or whose write fails in any other
// way (a full disk, a device error): the local screen never fails a run. A
// Windows console itself is written without that bound: its writes
// wait only while the console's owner has paused it (a selection, Ctrl-S),
// and a WriteConsoleW cannot be given up cheaply.
//
// Text is code page 437. On a Windows console it is turned into UTF-16 and
// written with WriteConsoleW, so that the box shows whatever the console's
// own code page: bytes 128 to 255 as the characters code page 437 shows for
// them, and the two arrows that the MORE prompt's erasing uses, bytes 24 and
// 30, as "↑" and "▲"; every other byte below 128 passes unchanged. The
// console's ANSI processing (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10
// and later) is turned on while the door runs, and its mode given back when
// the console is destroyed, or by the console control handler when a second
// control event ends the program or a closing console does not wait for the
// end of the run (win32/waits.h).
// Anywhere else (a file, a pipe) every byte passes unchanged. Clearing is
// ESC "[2J" ESC "[H"; the text window is reset with ESC "[r"; the beep is
// BEL. The "CON" channel writes to the same screen in the same way
// (system_console.h).
//
// The keyboard is the console's input (ReadConsoleInputW): a key with a
// character gives that character in code page 437; a key without one (an
// arrow, a function key) gives "\0" followed by its scan code, as the PC's
// keyboard interface reports extended keys; keys that only modify others
// (Shift, Ctrl, Alt, the locks) give nothing. Standard input that is no
// console (a file, a pipe) gives its bytes one at a time. At the end of
// input, or without a keyboard, every wait answers "\r" at once; so does
// every wait from a console control event on (win32/waits.h).
//
// A box's report goes to standard error when that is a file or a pipe apart
// from the screen: not a console or other character device (the screen, or a
// line), not the file the screen writes, and not a socket that
// CALLROLL_COM1 to CALLROLL_COM4 name. A pipe is written under the stall
// bound of the screen; a report that fails drops the reports for the rest of
// the run.
//
// Tones go to Beep(frequency, milliseconds), in pieces of at most 50 ms,
// which takes 37 to 32767 Hz; any other frequency is silent. Either way a
// tone lasts its full time, but ends within a piece at a control event.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/system_console.h"

namespace callroll {

// The UTF-16 text that stands for code page 437 text `bytes` on a console
// (see above).
std::wstring cp437ToUtf16(std::string_view bytes);

// Writes all of `bytes` to `handle`, a handle without FILE_FLAG_OVERLAPPED
// that may block (the write end of a pipe), from a thread of its own in
// pieces, while the caller waits in 50 ms slices. Returns 0, the error of the
// first failed write, or WAIT_TIMEOUT when no piece went for stallMs, or
// when the write still waited at a console control event; the write is then
// cancelled (CancelSynchronousIo), or, where it cannot be, left to its thread,
// which ends with the handle's reader.
DWORD writeWithStallBound(HANDLE handle, std::string_view bytes,
                          long long stallMs = kLineWriteStallMs);

// The key a console key event stands for (see above): empty for a key
// release and for a key that only modifies others.
std::string keyOfEvent(const KEY_EVENT_RECORD& event);

class Win32Console : public SystemConsole {
 public:
  // `output` and `keyboard` may be INVALID_HANDLE_VALUE (nowhere, none).
  // `ownsOutput`: close `output` with the console.
  Win32Console(HANDLE output, bool ownsOutput, HANDLE keyboard);
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  Status write(std::string_view bytes) override;
  Status clear() override;
  Status resetWindow() override;
  // A negative time-out waits without limit.
  bool waitKey(int timeoutMs, std::string* key) override;
  void report(std::string_view text) override;
  Status beep() override;
  // Never fails: a machine without a speaker is silent.
  Status tone(int hertz, double ticks) override;

  // Where the reports go (not owned); INVALID_HANDLE_VALUE, the default:
  // nowhere.
  void setReports(HANDLE reports) { reports_ = reports; }

 private:
  bool waitConsoleKey(int timeoutMs, std::string* key);
  bool waitStreamKey(int timeoutMs, std::string* key);

  HANDLE output_;
  bool ownsOutput_;
  bool outputIsConsole_ = false;
  bool outputCanStall_ = false;  // a pipe or a device other than a console
  DWORD savedOutputMode_ = 0;
  HANDLE keyboard_;
  bool keyboardIsConsole_ = false;
  bool keyboardIsPipe_ = false;
  bool keyboardEnded_ = false;
  bool screenGone_ = false;
  HANDLE reports_ = INVALID_HANDLE_VALUE;
  bool reportGone_ = false;
};

// True when `handle` is a file or pipe apart from the screen `screen` and
// from the caller's line of every port under `env` (see above).
bool reportsApart(HANDLE handle, HANDLE screen, const EnvLookup& env);

// The console of this process, from the environment as described above.
std::unique_ptr<Win32Console> makeWin32Console(const EnvLookup& env);

}  // namespace callroll
