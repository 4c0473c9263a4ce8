#include <windows.h>

#include "platform/standard_streams.h"
#include "platform/win32/file_writes.h"

namespace callroll {

namespace {

void writeTo(DWORD which, std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  writeAllOrError(handle, bytes);
}

}  // namespace

void writeStandardOutput(std::string_view bytes) {
  writeTo(STD_OUTPUT_HANDLE, bytes);
}

void writeStandardError(std::string_view bytes) {
  writeTo(STD_ERROR_HANDLE, bytes);
}

}  // namespace callroll
