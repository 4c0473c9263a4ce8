// Paths and names as the Windows file system forms them: the folder and the
// name of a path, a path that names a device, a path that is safe to hand to
// the system, and the names of the temporary files that a replacement
// writes beside its target.
#pragma once

#include <string>

#include "base/status.h"

namespace callroll {

// The folder that holds `path`, with '\' and '/' both taken as separators:
// "." for a bare name, "C:" for a name right after a drive ("C:x"), the root
// ("\", "C:\") for a name in it. Trailing separators of `path` are ignored.
std::string folderOf(const std::string& path);

// The file name at the end of `path` (after its last separator or drive).
std::string nameOf(const std::string& path);

// The folder of `path` as the start of a path beside it: empty when the name
// has no folder, else ending in its separator (or the drive's colon).
std::string folderPart(const std::string& path);

// The folder of `path` as the start of a path beside it, as folderOf finds
// it: empty for the working folder, else ending in a separator (or the
// drive's colon).
std::string folderPrefix(const std::string& path);

// True when `path` names a device rather than a file on a disk: the device
// namespace ("\\.\COM1", "\\?\pipe\x"), a named pipe ("\\server\pipe\x"), or
// a DOS device name (CON, NUL, AUX, PRN, COM1 to COM9, LPT1 to LPT9, with or
// without an extension or a colon). Opening such a path is never followed by
// a replacement, and its identity says nothing about what it holds.
bool namesDevice(const std::string& path);

// A NUL would cut the name short at the system call, which would then work
// on another file than the one named; an empty name names none. Both fail
// with fail::kBadFileName.
Status checkName(const std::string& path);

// The computer name as a part of a file name: only letters, digits and '-'
// are kept, anything else (a '.' would end the part) becomes '_'.
std::string hostPart();

// The start of the names of this computer's temporary files for `path`:
// "." name "." host "."; then come the writer's process id, "-", a count of
// the writer's own and ".tmp". The host keeps apart the writers of another
// machine sharing the folder, whose process ids say nothing here.
std::string temporaryPrefix(const std::string& path);

}  // namespace callroll
