// The one translation from Windows error numbers (GetLastError) to the
// failure codes of status.h, so that every Windows service reports the same
// kind of failure with the same code as the POSIX layer does; and the text
// helpers that every Windows service shares.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace callroll {

// The `fail` code for Windows error `err` met while working on `path` (empty
// when no path is involved):
//   a missing file               fail::kFileNotFound, or fail::kPathNotFound
//                                when the folder that should hold it is
//                                missing
//   a missing folder             fail::kPathNotFound
//   a malformed or empty name    fail::kBadFileName
//   access denied, write-protect fail::kPermissionDenied;
//   fail::kPathFileAccessError
//                                when `path` is a folder (as EISDIR is)
//   a sharing or lock violation, fail::kPathFileAccessError: the file is in
//   a busy pipe or device        use
//   disk full, quota             fail::kDiskFull
//   no handle left               fail::kTooManyFiles
//   drive not ready              fail::kDiskNotReady
//   no memory                    fail::kOutOfMemory
//   a bad handle                 fail::kBadFileNumber
//   anything else                fail::kDeviceIoError
int failureCode(DWORD err, const std::string& path = {});

// Status::Fail(failureCode(err, path)).
Status failureStatus(DWORD err, const std::string& path = {});

// The code for a failed open of a device (a serial port): a device that is
// missing, or held by another program (which Windows reports as access
// denied), is fail::kDeviceUnavailable; the rest as failureCode.
int deviceOpenCode(DWORD err, const std::string& path);

// The `fail` code for Winsock error `err` (WSAGetLastError, WSAStartup):
//   a handle that is no socket, or none  fail::kBadFileNumber
//   no buffer space                      fail::kOutOfMemory
//   no socket left                       fail::kTooManyFiles
//   access denied                        fail::kPermissionDenied
//   Winsock not usable (WSAStartup)      fail::kDeviceUnavailable
//   anything else                        fail::kDeviceIoError
int socketFailureCode(int err);

// True for the Winsock errors by which a connected socket tells that the
// peer is gone: reset, aborted, no longer connected, shut down, timed out,
// unreachable, the network down.
bool isSocketHangUpError(int err);

// A name of the door (a path, an environment entry) as UTF-16 for the wide
// Windows calls, and back. Names are bytes of the system's ANSI code page,
// as the programs of a board that still speaks DOS file names hand them over.
std::wstring wideText(std::string_view text);
std::string narrowText(std::wstring_view text);

}  // namespace callroll
