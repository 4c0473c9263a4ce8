// The platform of the system the program is built for: the one place that
// chooses between the Windows and the POSIX implementation.
#pragma once

#ifdef _WIN32
#include "platform/win32/files.h"
#include "platform/win32/platform.h"
#else
#include "platform/posix/files.h"
#include "platform/posix/platform.h"
#endif

namespace callroll {

#ifdef _WIN32
using NativePlatform = Win32Platform;
// The file system alone, for what reads files and touches nothing else.
using NativeFileSystem = Win32FileSystem;
#else
using NativePlatform = PosixPlatform;
using NativeFileSystem = PosixFileSystem;
#endif

}  // namespace callroll
