// The two lines of a DOOR32.SYS that tell the caller's line.
//
// Boards that hand a native door its caller's socket write DOOR32.SYS beside
// DOOR.SYS: line 1 is the comm type (0 local, 1 serial, 2 telnet), line 2
// the handle the door inherits, on POSIX a descriptor. The caller's row
// still comes from DOOR.SYS; this file only says where the line is.
#pragma once

#include <string>

#include "platform/platform.h"

namespace callroll {

enum class Door32Comm { kLocal = 0, kSerial = 1, kTelnet = 2 };

struct Door32Line {
  Door32Comm comm = Door32Comm::kLocal;
  int handle = 0;
};

// Reads lines 1 and 2 of the DOOR32.SYS at `path` and nothing beyond them.
// Each line holds a whole decimal number, digits only, with blanks before
// and after it allowed. Throws Failure with:
//   - the open, a read or the close fails: that operation's code (a file of
//     fewer than two lines: fail::kInputPastEnd);
//   - a comm type other than 0, 1 or 2, or a handle that is no whole number
//     from 0 to 2147483647: fail::kBadFileMode.
Door32Line readDoor32File(FileSystem& files, const std::string& path);

}  // namespace callroll
