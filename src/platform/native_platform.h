// The platform of the system the program is built for: the one place that
// chooses between the Windows and the POSIX implementation.
#pragma once

#ifdef _WIN32
#include "platform/win32/platform.h"
#else
#include "platform/posix/platform.h"
#endif

namespace callroll {

#ifdef _WIN32
using NativePlatform = Win32Platform;
#else
using NativePlatform = PosixPlatform;
#endif

}  // namespace callroll
