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

// The folder that holds `path`, with '\' and '/' both taken as separators:
// "." for a bare name, "C:" for a name right after a drive ("C:x"), the root
// ("\", "C:\") for a name in it. Trailing separators of `path` are ignored.
std::string folderOf(const std::string& path);

// The file name at the end of `path` (after its last separator or drive).
std::string nameOf(const std::string& path);

// A name of the door (a path, an environment entry) as UTF-16 for the wide
// Windows calls, and back. Names are bytes of the system's ANSI code page,
// as the programs of a board that still speaks DOS file names hand them over.
std::wstring wideText(std::string_view text);
std::string narrowText(std::wstring_view text);

// True when `path` names a device rather than a file on a disk: the device
// namespace ("\\.\COM1", "\\?\pipe\x"), a named pipe ("\\server\pipe\x"), or
// a DOS device name (CON, NUL, AUX, PRN, COM1 to COM9, LPT1 to LPT9, with or
// without an extension or a colon). Opening such a path is never followed by
// a replacement, and its identity says nothing about what it holds.
bool namesDevice(const std::string& path);

// Writes all of `bytes` to `handle`, going on after short writes. Returns
// 0, or the error of the first failed write.
DWORD writeAllOrError(HANDLE handle, std::string_view bytes);

}  // namespace callroll
