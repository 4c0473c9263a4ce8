/*
 * Writes a buffer to a handle in chunks of at most 1 MiB, dropping what was written until none is
 * left.
 */
#include "platform/win32/file_writes.h"

#include <algorithm>

namespace callroll {

DWORD writeAllOrError(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return ::GetLastError();
    // Without this, a successful write of nothing would repeat forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace callroll
