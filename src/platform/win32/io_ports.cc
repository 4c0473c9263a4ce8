#include "platform/win32/io_ports.h"

#include <string>

#include "platform/register_ports.h"
#include "platform/win32/error.h"
#include "platform/win32/waits.h"

namespace callroll {

namespace {

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(wideText(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Succeeds without touching *value when the file is missing or ends before the address, so the
// caller must set a default first.
Status readFileByte(const std::string& path, std::uint16_t address,
                    std::uint8_t* value) {
  HANDLE handle = openFile(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // No file yet is a file of no bytes.
    return err == ERROR_FILE_NOT_FOUND ? Status() : failureStatus(err, path);
  }
  OVERLAPPED at = {};
  at.Offset = address;
  unsigned char byte = 0;
  DWORD count = 0;
  BOOL ok = ::ReadFile(handle, &byte, 1, &count, &at);
  // Taken before CloseHandle, which could overwrite the last error.
  DWORD err = ok ? 0 : ::GetLastError();
  ::CloseHandle(handle);
  if (!ok && err != ERROR_HANDLE_EOF) return failureStatus(err, path);
  if (count == 1) *value = byte;
  return Status();
}

Status writeFileByte(const std::string& path, std::uint16_t address,
                     std::uint8_t value) {
  HANDLE handle = openFile(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  OVERLAPPED at = {};
  at.Offset = address;
  unsigned char byte = value;
  DWORD count = 0;
  BOOL ok = ::WriteFile(handle, &byte, 1, &count, &at);
  DWORD err = ok ? 0 : ::GetLastError();
  if (!::CloseHandle(handle) && ok) {
    ok = FALSE;
    err = ::GetLastError();
  }
  if (!ok || count != 1)
    return failureStatus(ok ? ERROR_WRITE_FAULT : err, path);
  return Status();
}

}  // namespace

std::unique_ptr<IoPorts> makeWin32IoPorts(EnvLookup env,
                                          Win32SerialPort& line) {
  // A control event is a lost carrier, whatever a register file says.
  return std::make_unique<RegisterPorts>(
      env, line, RegisterFile{readFileByte, writeFileByte},
      terminationRequested);
}

}  // namespace callroll
