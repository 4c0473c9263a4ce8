#include "platform/win32_monotonic.h"

#include <windows.h>

namespace callroll {

long long monotonicMs() { return static_cast<long long>(::GetTickCount64()); }

}  // namespace callroll
