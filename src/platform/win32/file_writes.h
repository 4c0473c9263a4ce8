// What writing a file needs on Windows beyond the open: every byte written.
#pragma once

#include <windows.h>

#include <string_view>

namespace callroll {

// Writes all of `bytes` to `handle`, going on after short writes. Returns
// 0, or the error of the first failed write.
DWORD writeAllOrError(HANDLE handle, std::string_view bytes);

}  // namespace callroll
