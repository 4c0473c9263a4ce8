#include "platform/win32/serial.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/error.h"
#include "platform/win32/socket_line.h"
#include "platform/win32/waits.h"

namespace callroll {

namespace {

// Every read and write of a serial port returns after this long at most.
constexpr DWORD kSliceMs = 50;
// A write goes out in pieces of this size, so that each one that completes
// shows progress (about 2 s at 2400 bps).
constexpr DWORD kWriteChunk = 512;

bool isHangUpError(DWORD err) {
  return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA ||
         err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_HANDLE_EOF;
}

bool bareComName(const std::string& value) {
  if (value.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(value[i])) != "COM"[i])
      return false;
  return std::all_of(value.begin() + 3, value.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool isStdioName(const std::string& value) {
  if (value.size() != 5) return false;
  for (int i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != "stdio"[i])
      return false;
  return true;
}

void applyControl(HANDLE handle, std::uint8_t value) {
  ::EscapeCommFunction(handle, (value & 0x01) ? SETDTR : CLRDTR);
  ::EscapeCommFunction(handle, (value & 0x02) ? SETRTS : CLRRTS);
}

}  // namespace

std::string win32DevicePath(const std::string& name, int port) {
  if (name.empty()) return "\\\\.\\COM" + std::to_string(port);
  if (bareComName(name)) return "\\\\.\\" + name;
  return name;
}

std::uint8_t modemStatusFromBits(DWORD bits) {
  return modemStatusOf(bits & MS_RLSD_ON, bits & MS_RING_ON, bits & MS_DSR_ON,
                       bits & MS_CTS_ON);
}

namespace {

// The DCB's parity for a descriptor's letter; none for 'N' (or any other).
BYTE parityOf(char letter) {
  static constexpr struct {
    char letter;
    BYTE parity;
  } kParities[] = {{'E', EVENPARITY},
                   {'O', ODDPARITY},
                   {'M', MARKPARITY},
                   {'S', SPACEPARITY}};
  for (const auto& p : kParities) {
    if (p.letter == letter) return p.parity;
  }
  return NOPARITY;
}

}  // namespace

void applyDescriptor(const SerialDescriptor& d, DCB* dcb) {
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = static_cast<DWORD>(d.speed);
  dcb->ByteSize = static_cast<BYTE>(d.dataBits);
  dcb->Parity = parityOf(d.parity);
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

Win32SerialPort::Win32SerialPort(EnvLookup env)
    : SystemSerialPort(std::move(env)),
      event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      keys_(monotonicMs) {}

Win32SerialPort::~Win32SerialPort() {
  close();
  if (kept_ != INVALID_HANDLE_VALUE) {
    drainOutput(kept_);
    ::CloseHandle(kept_);
  }
  if (event_ != nullptr) ::CloseHandle(event_);
}

std::unique_ptr<SocketLine> Win32SerialPort::makeSocketLine(int socket) {
  return std::make_unique<Win32SocketLine>(static_cast<SOCKET>(socket));
}

Status Win32SerialPort::openDevice(const LineDevice& line,
                                   const SerialDescriptor& d) {
  // The POSIX name of a line this system lacks, in any case: refused, so
  // that a file of that name in the working folder never becomes the
  // caller's line.
  if (line.kind == LineDevice::Kind::kStdio)
    return Status::Fail(fail::kBadFileName);
  std::string device = win32DevicePath(line.name, d.port);
  if (isStdioName(device)) return Status::Fail(fail::kBadFileName);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (kept_ != INVALID_HANDLE_VALUE && keptDevice_ == device) {
    handle = kept_;
    kept_ = INVALID_HANDLE_VALUE;
  } else {
    // Opening never waits: a serial port opens or fails at once, and a named
    // pipe without a free instance fails with ERROR_PIPE_BUSY.
    handle =
        ::CreateFileW(wideText(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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
  }
  pipe_ = ::GetFileType(handle) == FILE_TYPE_PIPE;
  disk_ = ::GetFileType(handle) == FILE_TYPE_DISK;
  position_ = 0;
  // A kept handle of another device is not needed any more.
  if (kept_ != INVALID_HANDLE_VALUE) ::CloseHandle(kept_);
  kept_ = INVALID_HANDLE_VALUE;
  handle_ = handle;
  device_ = device;
  hungUp_ = false;
  return Status();
}

Status Win32SerialPort::openComm(HANDLE handle, const SerialDescriptor& d) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return failureStatus(::GetLastError());
  applyDescriptor(d, &dcb);
  if (!::SetCommState(handle, &dcb)) return Status::Fail(fail::kBadFileMode);
  // A read returns as soon as a byte is there, or after one slice. A write
  // has no time-out of the driver's: it is waited for in write()'s own
  // bound, and cancelled when that runs out.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kSliceMs;
  if (!::SetCommTimeouts(handle, &timeouts))
    return failureStatus(::GetLastError());
  ::EscapeCommFunction(handle, SETDTR);
  ::EscapeCommFunction(handle, SETRTS);
  control_ = 0x03;
  return Status();
}

Status Win32SerialPort::writeDevice(std::string_view bytes) {
  long long lastProgress = monotonicMs();
  while (!bytes.empty() && !noticeTermination()) {
    long long left = kLineWriteStallMs - (monotonicMs() - lastProgress);
    if (left <= 0) return Status::Fail(fail::kDeviceTimeout);
    DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(bytes.size(), kWriteChunk));
    DWORD written = 0;
    bool cancelled = false;
    DWORD err = transfer(true, const_cast<char*>(bytes.data()), chunk,
                         static_cast<DWORD>(left), &written, &cancelled);
    if (err != 0) {
      if (Status failed = transferFailure(err); !failed.ok()) return failed;
      break;
    }
    if (written > 0) {
      bytes.remove_prefix(written);
      lastProgress = monotonicMs();
    } else if (!cancelled) {
      waitFor(nullptr,
              kSliceMs);  // a device that took nothing at once: wait, not spin
    }
  }
  // What the other side can no longer take is dropped, as a UART drops it
  // when the carrier has gone.
  return Status();
}

Status Win32SerialPort::readDeviceChar(int timeoutMs, char* ch,
                                       ReadResult* result) {
  return keys_.readKey(timeoutMs, blockSource(), ch, result);
}

// A serial port's or stream's read is taken one byte at a time: a larger
// overlapped read of such a device would wait for the whole block.
LineKeys::BlockSource Win32SerialPort::blockSource() {
  return
      [this](int ms, char* into, std::size_t, std::size_t* got, ReadResult* r) {
        *got = 1;
        return readByte(ms, into, r);
      };
}

// The line's bytes one by one, as they come; readChar makes keys of them.
Status Win32SerialPort::readByte(int timeoutMs, char* ch, ReadResult* result) {
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  while (!noticeTermination()) {
    long long left = std::max(deadline - monotonicMs(), 0LL);
    // A serial port's read ends after one slice (COMMTIMEOUTS); any other
    // device's is waited for up to the time-out and then cancelled.
    char byte = 0;
    DWORD count = 0;
    bool cancelled = false;
    DWORD err =
        transfer(false, &byte, 1, static_cast<DWORD>(left), &count, &cancelled);
    if (err != 0) {
      if (Status failed = transferFailure(err); !failed.ok()) return failed;
      break;
    }
    if (count == 1) {
      if (disk_) position_ += 1;
      *ch = byte;
      *result = ReadResult::kChar;
      return Status();
    }
    if (noticeTermination()) break;
    if (kind_ == Kind::kStream && !cancelled) {
      hungUp_ = true;  // end of input
      break;
    }
    if (monotonicMs() >= deadline) {
      *result = ReadResult::kTimeout;
      return Status();
    }
  }
  *result = ReadResult::kHungUp;
  return Status();
}

Status Win32SerialPort::transferFailure(DWORD err) {
  if (isHangUpError(err)) {
    hungUp_ = true;
    return Status();
  }
  // A serial port stops all transfers after a line error until it is
  // cleared.
  if (kind_ == Kind::kComm) ::ClearCommError(handle_, nullptr, nullptr);
  return failureStatus(err);
}

DWORD Win32SerialPort::transfer(bool writing, char* data, DWORD size,
                                DWORD waitMs, DWORD* count, bool* cancelled) {
  *count = 0;
  *cancelled = false;
  OVERLAPPED io = {};
  io.hEvent = event_;
  if (disk_) {
    io.Offset = static_cast<DWORD>(position_);
    io.OffsetHigh = static_cast<DWORD>(position_ >> 32);
  }
  ::ResetEvent(event_);
  BOOL done = writing ? ::WriteFile(handle_, data, size, nullptr, &io)
                      : ::ReadFile(handle_, data, size, nullptr, &io);
  if (!done) {
    DWORD err = ::GetLastError();
    if (err != ERROR_IO_PENDING) return err;
    if (waitFor(event_, waitMs) != WaitResult::kReady) {
      ::CancelIo(handle_);
      *cancelled = true;
    }
  }
  // Waits for the end of a cancelled transfer too, which is at once; what
  // it moved before the cancel counts.
  if (!::GetOverlappedResult(handle_, &io, count, TRUE)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_OPERATION_ABORTED) {
      *cancelled = true;
      return 0;
    }
    return err;
  }
  if (writing && disk_) position_ += *count;
  return 0;
}

// The driver's transmit queue is waited for in slices while it goes down;
// one that stays as it is for the stall time is given up (a line that takes
// nothing), so that the last bytes of a run leave before its handle goes.
void Win32SerialPort::drainOutput(HANDLE handle) {
  long long lastProgress = monotonicMs();
  DWORD before = MAXDWORD;
  for (;;) {
    COMSTAT state = {};
    if (!::ClearCommError(handle, nullptr, &state) || state.cbOutQue == 0)
      return;
    if (state.cbOutQue < before) {
      before = state.cbOutQue;
      lastProgress = monotonicMs();
    } else if (monotonicMs() - lastProgress >= kLineWriteStallMs) {
      return;
    }
    // A run that is to end does not wait for the caller's line.
    if (waitFor(nullptr, kSliceMs) == WaitResult::kTerminated) return;
  }
}

Status Win32SerialPort::closeDevice() {
  keys_.settle(blockSource());
  if (kind_ == Kind::kComm) {
    drainOutput(handle_);
    // Kept, not closed: the driver may drop DTR when the last handle of the
    // port goes, which would hang up the caller between the passes.
    kept_ = handle_;
    keptDevice_ = device_;
  } else {
    ::CloseHandle(handle_);
  }
  handle_ = INVALID_HANDLE_VALUE;
  hungUp_ = false;
  return Status();
}

bool Win32SerialPort::noticeTermination() {
  if (terminationRequested()) hungUp_ = true;
  return hungUp_;
}

std::uint8_t Win32SerialPort::deviceStatus() {
  if (!deviceOpen() || noticeTermination()) return 0;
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
  return kConnectedModemStatus;
}

std::uint8_t Win32SerialPort::deviceControl() {
  if (deviceOpen() && kind_ != Kind::kComm) return kUnknownModemControl;
  return control_;
}

Status Win32SerialPort::setDeviceControl(std::uint8_t value) {
  HANDLE handle = deviceOpen() ? handle_ : kept_;
  if (handle == INVALID_HANDLE_VALUE || (deviceOpen() && kind_ != Kind::kComm))
    return Status();
  applyControl(handle, value);
  control_ = value & 0x03;
  return Status();
}

}  // namespace callroll
