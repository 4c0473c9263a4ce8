#include "platform/win32_serial.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/win32_error.h"
#include "platform/win32_monotonic.h"

namespace callroll {

namespace {

// A write that the line takes nothing of for this long is a stuck line, not
// a slow one.
constexpr long long kWriteStallMs = 60000;
// Every read and write of a serial port returns after this long at most.
constexpr DWORD kSliceMs = 50;
constexpr std::uint8_t kConnectedStatus = 0xB0;
constexpr std::uint8_t kUnknownControl = 0x03;

bool isHangUpError(DWORD err) {
  return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA ||
         err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_HANDLE_EOF;
}

bool bareComName(const std::string& value) {
  if (value.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(value[i])) != "COM"[i]) return false;
  return std::all_of(value.begin() + 3, value.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

void applyControl(HANDLE handle, std::uint8_t value) {
  ::EscapeCommFunction(handle, (value & 0x01) ? SETDTR : CLRDTR);
  ::EscapeCommFunction(handle, (value & 0x02) ? SETRTS : CLRRTS);
}

}  // namespace

std::string win32LineDevice(const EnvLookup& env, int port) {
  std::optional<std::string> value = env("CALLROLL_COM" + std::to_string(port));
  if (!value || value->empty()) return "\\\\.\\COM" + std::to_string(port);
  if (bareComName(*value)) return "\\\\.\\" + *value;
  return *value;
}

std::uint8_t modemStatusFromBits(DWORD bits) {
  std::uint8_t value = 0;
  if (bits & MS_RLSD_ON) value |= 0x80;
  if (bits & MS_RING_ON) value |= 0x40;
  if (bits & MS_DSR_ON) value |= 0x20;
  if (bits & MS_CTS_ON) value |= 0x10;
  return value;
}

void applyDescriptor(const SerialDescriptor& d, DCB* dcb) {
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = static_cast<DWORD>(d.speed);
  dcb->ByteSize = static_cast<BYTE>(d.dataBits);
  switch (d.parity) {
    case 'E': dcb->Parity = EVENPARITY; break;
    case 'O': dcb->Parity = ODDPARITY; break;
    case 'M': dcb->Parity = MARKPARITY; break;
    case 'S': dcb->Parity = SPACEPARITY; break;
    default: dcb->Parity = NOPARITY; break;
  }
  dcb->fParity = d.parity != 'N';
  dcb->StopBits = d.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb->fBinary = TRUE;
  dcb->fOutxCtsFlow = FALSE;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fTXContinueOnXoff = TRUE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  dcb->fAbortOnError = FALSE;
}

Win32SerialPort::Win32SerialPort(EnvLookup env) : env_(std::move(env)) {}

Win32SerialPort::~Win32SerialPort() {
  close();
  if (kept_ != INVALID_HANDLE_VALUE) ::CloseHandle(kept_);
}

Status Win32SerialPort::open(const std::string& descriptor) {
  if (open_) return Status::Fail(fail::kFileAlreadyOpen);
  SerialDescriptor d;
  Status parsed = parseSerialDescriptor(descriptor, &d);
  if (!parsed.ok()) return parsed;
  std::string device = win32LineDevice(env_, d.port);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (kept_ != INVALID_HANDLE_VALUE && keptDevice_ == device) {
    handle = kept_;
    kept_ = INVALID_HANDLE_VALUE;
  } else {
    // Opening never waits: a serial port opens or fails at once, and a named
    // pipe without a free instance fails with ERROR_PIPE_BUSY.
    handle = ::CreateFileW(wideText(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                           0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return Status::Fail(deviceOpenCode(::GetLastError(), device));
  }
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (::GetCommState(handle, &dcb)) {
    Status configured = openComm(handle, d);
    if (!configured.ok()) {
      ::CloseHandle(handle);
      return configured;
    }
    kind_ = Kind::kComm;
  } else {
    kind_ = Kind::kStream;
    pipe_ = ::GetFileType(handle) == FILE_TYPE_PIPE;
  }
  // A kept handle of another device is not needed any more.
  if (kept_ != INVALID_HANDLE_VALUE) ::CloseHandle(kept_);
  kept_ = INVALID_HANDLE_VALUE;
  handle_ = handle;
  device_ = device;
  hungUp_ = false;
  open_ = true;
  return Status();
}

Status Win32SerialPort::openComm(HANDLE handle, const SerialDescriptor& d) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return failureStatus(::GetLastError());
  applyDescriptor(d, &dcb);
  if (!::SetCommState(handle, &dcb)) return Status::Fail(fail::kBadFileMode);
  // A read returns as soon as a byte is there, or after one slice; a write
  // returns after one slice with what went out.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kSliceMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = kSliceMs;
  if (!::SetCommTimeouts(handle, &timeouts)) return failureStatus(::GetLastError());
  ::EscapeCommFunction(handle, SETDTR);
  ::EscapeCommFunction(handle, SETRTS);
  control_ = 0x03;
  return Status();
}

bool Win32SerialPort::isOpen() const { return open_; }

Status Win32SerialPort::write(std::string_view bytes) {
  if (!open_) return Status::Fail(fail::kBadFileNumber);
  long long lastProgress = monotonicMs();
  while (!bytes.empty() && !hungUp_) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 4096));
    DWORD written = 0;
    if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
      DWORD err = ::GetLastError();
      if (isHangUpError(err)) {
        hungUp_ = true;
        break;
      }
      if (kind_ == Kind::kComm) ::ClearCommError(handle_, nullptr, nullptr);
      if (err != ERROR_TIMEOUT && err != ERROR_COUNTER_TIMEOUT)
        return failureStatus(err);
    }
    if (written > 0) {
      bytes.remove_prefix(written);
      lastProgress = monotonicMs();
    } else if (monotonicMs() - lastProgress >= kWriteStallMs) {
      return Status::Fail(fail::kDeviceTimeout);
    } else if (kind_ != Kind::kComm) {
      ::Sleep(kSliceMs);  // a stream that took nothing: wait, not spin
    }
  }
  return Status();
}

Status Win32SerialPort::readChar(int timeoutMs, char* ch, ReadResult* result) {
  if (!open_) return Status::Fail(fail::kBadFileNumber);
  if (kind_ == Kind::kStream) return readStream(timeoutMs, ch, result);
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  for (;;) {
    // Each read waits one slice at most (COMMTIMEOUTS).
    char byte = 0;
    DWORD count = 0;
    if (!::ReadFile(handle_, &byte, 1, &count, nullptr)) {
      DWORD err = ::GetLastError();
      ::ClearCommError(handle_, nullptr, nullptr);
      if (err != ERROR_TIMEOUT && err != ERROR_OPERATION_ABORTED)
        return failureStatus(err);
    }
    if (count == 1) {
      *ch = byte;
      *result = ReadResult::kChar;
      return Status();
    }
    if (monotonicMs() >= deadline) {
      *result = ReadResult::kTimeout;
      return Status();
    }
  }
}

Status Win32SerialPort::readStream(int timeoutMs, char* ch, ReadResult* result) {
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  while (!hungUp_) {
    if (pipe_) {
      DWORD available = 0;
      if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
        DWORD err = ::GetLastError();
        if (isHangUpError(err)) {
          hungUp_ = true;
          break;
        }
        return failureStatus(err);
      }
      if (available == 0) {
        long long left = deadline - monotonicMs();
        if (left <= 0) {
          *result = ReadResult::kTimeout;
          return Status();
        }
        ::Sleep(static_cast<DWORD>(std::min<long long>(left, kSliceMs)));
        continue;
      }
    }
    char byte = 0;
    DWORD count = 0;
    if (!::ReadFile(handle_, &byte, 1, &count, nullptr)) {
      DWORD err = ::GetLastError();
      if (isHangUpError(err)) {
        hungUp_ = true;
        break;
      }
      return failureStatus(err);
    }
    if (count == 0) {
      hungUp_ = true;  // end of input
      break;
    }
    *ch = byte;
    *result = ReadResult::kChar;
    return Status();
  }
  *result = ReadResult::kHungUp;
  return Status();
}

Status Win32SerialPort::close() {
  if (!open_) return Status();
  if (kind_ == Kind::kComm) {
    // Kept, not closed: the driver may drop DTR when the last handle of the
    // port goes, which would hang up the caller between the passes.
    kept_ = handle_;
    keptDevice_ = device_;
  } else {
    ::CloseHandle(handle_);
  }
  handle_ = INVALID_HANDLE_VALUE;
  open_ = false;
  hungUp_ = false;
  return Status();
}

std::uint8_t Win32SerialPort::modemStatus() {
  if (!open_ || hungUp_) return 0;
  if (kind_ == Kind::kComm) {
    DWORD bits = 0;
    if (::GetCommModemStatus(handle_, &bits)) return modemStatusFromBits(bits);
    return 0;
  }
  if (pipe_) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) &&
        isHangUpError(::GetLastError()) && available == 0) {
      hungUp_ = true;
      return 0;
    }
  }
  return kConnectedStatus;
}

std::uint8_t Win32SerialPort::modemControl() {
  if (open_ && kind_ != Kind::kComm) return kUnknownControl;
  return control_;
}

Status Win32SerialPort::setModemControl(std::uint8_t value) {
  HANDLE handle = open_ ? handle_ : kept_;
  if (handle == INVALID_HANDLE_VALUE || (open_ && kind_ != Kind::kComm))
    return Status();
  applyControl(handle, value);
  control_ = value & 0x03;
  return Status();
}

}  // namespace callroll
