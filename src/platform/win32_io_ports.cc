#include "platform/win32_io_ports.h"

#include <optional>
#include <string>

#include "platform/win32_error.h"

namespace callroll {

namespace {

class Win32IoPorts final : public IoPorts {
 public:
  Win32IoPorts(const EnvLookup& env, Win32SerialPort& line) : line_(line) {
    std::optional<std::string> value = env("CALLROLL_IOPORTS");
    if (!value || value->empty()) return;
    if (value->rfind("file:", 0) == 0) {
      mode_ = Mode::kFile;
      path_ = value->substr(5);
    } else {
      mode_ = Mode::kInvalid;
    }
  }

  Status read(std::uint16_t address, std::uint8_t* value) override {
    if (mode_ == Mode::kInvalid) return Status::Fail(fail::kDeviceUnavailable);
    if (mode_ == Mode::kFile) return readFile(address, value);
    switch (address & 7) {
      case 6: *value = line_.modemStatus(); break;
      case 4: *value = line_.modemControl(); break;
      default: *value = 0; break;
    }
    return Status();
  }

  Status write(std::uint16_t address, std::uint8_t value) override {
    if (mode_ == Mode::kInvalid) return Status::Fail(fail::kDeviceUnavailable);
    if (mode_ == Mode::kFile) return writeFile(address, value);
    if ((address & 7) == 4) return line_.setModemControl(value);
    return Status();
  }

 private:
  enum class Mode { kLine, kFile, kInvalid };

  HANDLE openFile(DWORD access, DWORD disposition) const {
    return ::CreateFileW(wideText(path_).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  Status readFile(std::uint16_t address, std::uint8_t* value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    *value = 0;
    HANDLE handle = openFile(GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD err = ::GetLastError();
      // No file yet is a file of no bytes.
      return err == ERROR_FILE_NOT_FOUND ? Status() : failureStatus(err, path_);
    }
    OVERLAPPED at = {};
    at.Offset = address;
    unsigned char byte = 0;
    DWORD count = 0;
    BOOL ok = ::ReadFile(handle, &byte, 1, &count, &at);
    DWORD err = ok ? 0 : ::GetLastError();
    ::CloseHandle(handle);
    if (!ok && err != ERROR_HANDLE_EOF) return failureStatus(err, path_);
    if (count == 1) *value = byte;
    return Status();
  }

  Status writeFile(std::uint16_t address, std::uint8_t value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    HANDLE handle = openFile(GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
      return failureStatus(::GetLastError(), path_);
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
    if (!ok || count != 1) return failureStatus(ok ? ERROR_WRITE_FAULT : err, path_);
    return Status();
  }

  Win32SerialPort& line_;
  Mode mode_ = Mode::kLine;
  std::string path_;
};

}  // namespace

std::unique_ptr<IoPorts> makeWin32IoPorts(EnvLookup env, Win32SerialPort& line) {
  return std::make_unique<Win32IoPorts>(env, line);
}

}  // namespace callroll
