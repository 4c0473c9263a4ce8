#include "platform/posix/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/posix/error.h"
#include "platform/posix/socket_line.h"
#include "platform/posix/termios.h"
#include "platform/posix/waits.h"

namespace callroll {

namespace {

constexpr const char* kDefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS1",
                                           "/dev/ttyS2", "/dev/ttyS3"};

// Opening a device: a device that is absent or held by another program is
// unavailable; the rest is the usual mapping.
int deviceOpenCode(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EBUSY:
      return fail::kDeviceUnavailable;
    default:
      return failureCode(err, path);
  }
}

std::uint8_t controlFromLines(int lines) {
  std::uint8_t value = 0;
  if (lines & TIOCM_DTR) value |= 0x01;
  if (lines & TIOCM_RTS) value |= 0x02;
  return value;
}

std::uint8_t statusFromLines(int lines) {
  return modemStatusOf(lines & TIOCM_CD, lines & TIOCM_RI, lines & TIOCM_DSR,
                       lines & TIOCM_CTS);
}

// Sets DTR and RTS from bits 0 and 1. Lines without modem control (a
// pseudo-terminal) refuse the ioctl, which is all right: they have no DTR.
void applyControl(int fd, std::uint8_t value) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ::ioctl(fd, (value & 0x01) ? TIOCMBIS : TIOCMBIC, &dtr);
  ::ioctl(fd, (value & 0x02) ? TIOCMBIS : TIOCMBIC, &rts);
}

}  // namespace

PosixSerialPort::PosixSerialPort(EnvLookup env)
    : SystemSerialPort(std::move(env)),
      deviceKeys_(monotonicMs),
      stdioKeys_(monotonicMs, &stdioTelnet_) {}

PosixSerialPort::~PosixSerialPort() {
  close();
  restoreStdioModes();
  releaseHeld();
}

std::string posixDevicePath(const std::string& name, int port) {
  if (!name.empty()) return name;
  return kDefaultDevices[port - 1];
}

std::unique_ptr<SocketLine> PosixSerialPort::makeSocketLine(int socket) {
  return std::make_unique<PosixSocketLine>(socket);
}

// A held pseudo-terminal is not needed any more, and the registers no longer
// reach the device opened last.
void PosixSerialPort::socketLineOpened() {
  releaseHeld();
  lastDevice_.clear();
}

Status PosixSerialPort::openDevice(const LineDevice& device,
                                   const SerialDescriptor& d) {
  if (device.kind == LineDevice::Kind::kStdio) return openStdio();
  return openPath(posixDevicePath(device.name, d.port), d);
}

Status PosixSerialPort::writeDevice(std::string_view bytes) {
  if (hungUp_ || bytes.empty()) return Status();
  int err = 0;
  WriteResult written = writeGuarded(outFd_, bytes, &err);
  return lineWriteStatus(written, err, &hungUp_);
}

Status PosixSerialPort::readDeviceChar(int timeoutMs, char* ch,
                                       ReadResult* result) {
  return keys().readKey(timeoutMs, blockSource(), ch, result);
}

LineKeys& PosixSerialPort::keys() { return stdio_ ? stdioKeys_ : deviceKeys_; }

LineKeys::BlockSource PosixSerialPort::blockSource() {
  return [this](int ms, char* into, std::size_t room, std::size_t* got,
                ReadResult* r) { return readBlock(ms, into, room, got, r); };
}

// The line's bytes as they come, a block at a time; readChar makes keys of
// them.
Status PosixSerialPort::readBlock(int timeoutMs, char* into, std::size_t room,
                                  std::size_t* got, ReadResult* result) {
  return readGuarded(
      inFd_, POLLIN, timeoutMs,
      [&](short revents) -> ssize_t {
        // POLLHUP or POLLERR with nothing left to read: the end of input.
        if (!(revents & POLLIN)) return 0;
        return ::read(inFd_, into, room);
      },
      [](int err, short) {
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK)
          return ReadError::kAgain;
        return isHangUpError(err) ? ReadError::kHungUp : ReadError::kFailure;
      },
      &hungUp_, got, result);
}

Status PosixSerialPort::closeDevice() {
  keys().settle(blockSource());
  // A "stdio" terminal stays raw until the port is destroyed: the line is
  // closed and opened again between the passes, and a key the caller types
  // in between must not be echoed or held for a line end.
  if (!stdio_ && holdOnClose_) {
    // A pseudo-terminal has no DTR: the call lasts while any descriptor of
    // its slave side is open, and closing the last one hangs it up. The
    // descriptor is kept until the line opens again or the port goes.
    releaseHeld();
    heldFd_ = inFd_;
  } else if (stdio_) {
    if (stdioOutFd_ >= 0) ::close(stdioOutFd_);
    stdioOutFd_ = -1;
  } else {
    // The fd is released whatever close() reports; DTR stays as it is
    // because HUPCL was cleared when the line opened.
    ::close(inFd_);
  }
  stdio_ = false;
  hungUp_ = false;
  inFd_ = -1;
  outFd_ = -1;
  return Status();
}

bool PosixSerialPort::deviceReportsHangUp() {
  return deviceOpen() && (stdio_ || !hasModemLines_);
}

std::uint8_t PosixSerialPort::deviceStatus() {
  if (!deviceOpen() || noticeHangUp()) return 0;
  int lines = 0;
  if (!stdio_ && readModemLines(inFd_, &lines)) return statusFromLines(lines);
  return kConnectedModemStatus;
}

std::uint8_t PosixSerialPort::deviceControl() {
  int lines = 0;
  if (deviceOpen()) {
    if (!stdio_ && readModemLines(inFd_, &lines)) {
      return controlFromLines(lines);
    }
    return kUnknownModemControl;
  }
  if (lastDevice_.empty()) return kUnknownModemControl;
  int fd = reopenLastDevice();
  if (fd < 0) return kUnknownModemControl;
  bool known = readModemLines(fd, &lines);
  ::close(fd);
  return known ? controlFromLines(lines) : kUnknownModemControl;
}

Status PosixSerialPort::setDeviceControl(std::uint8_t value) {
  if (deviceOpen()) {
    if (!stdio_) applyControl(inFd_, value);
    return Status();
  }
  if (lastDevice_.empty()) return Status();
  int fd = reopenLastDevice();
  if (fd < 0) return Status::Fail(deviceOpenCode(errno, lastDevice_));
  applyControl(fd, value);
  ::close(fd);
  return Status();
}

Status PosixSerialPort::openPath(const std::string& path,
                                 const SerialDescriptor& d) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::Fail(deviceOpenCode(errno, path));
  struct termios current;
  bool terminal = ::tcgetattr(fd, &current) == 0;
  int lines = 0;
  bool hasModemLines = terminal && readModemLines(fd, &lines);
  if (terminal) {
    Status configured = configureDevice(fd, d, current);
    if (!configured.ok()) {
      ::close(fd);
      return configured;
    }
  } else if (errno != ENOTTY && errno != EINVAL) {
    int err = errno;
    ::close(fd);
    return failureStatus(err, path);
  }
  // The line is open again: a descriptor kept from before is not needed.
  releaseHeld();
  holdOnClose_ = terminal && !hasModemLines;
  hasModemLines_ = hasModemLines;
  // Not a terminal: used as it is, without speed or framing.
  inFd_ = fd;
  outFd_ = fd;
  stdio_ = false;
  hungUp_ = false;
  lastDevice_ = path;
  return Status();
}

Status PosixSerialPort::openStdio() {
  if (::fcntl(0, F_GETFL) < 0 || ::fcntl(1, F_GETFL) < 0) {
    return Status::Fail(fail::kDeviceUnavailable);
  }
  if (!stdioModesHeld_) {
    Status raw = makeStdioRaw();
    if (!raw.ok()) return raw;
  }
  if (stdioOutFd_ < 0) stdioOutFd_ = openStdoutNonBlocking();
  inFd_ = 0;
  outFd_ = stdioOutFd_ >= 0 ? stdioOutFd_ : STDOUT_FILENO;
  stdio_ = true;
  hungUp_ = false;
  lastDevice_.clear();
  return Status();
}

// Both ends, when they are terminals: a separate terminal on standard
// output would otherwise still turn LF into CR LF.
Status PosixSerialPort::makeStdioRaw() {
  std::vector<std::pair<int, struct termios>> saved;
  struct stat in = {}, outStat = {};
  bool sameTerminal = ::fstat(0, &in) == 0 && ::fstat(1, &outStat) == 0 &&
                      in.st_rdev == outStat.st_rdev && S_ISCHR(in.st_mode);
  for (int fd : {0, 1}) {
    if (fd == 1 && sameTerminal) break;
    struct termios mode;
    if (::tcgetattr(fd, &mode) != 0) continue;
    struct termios raw = mode;
    makeRawIo(&raw);
    // A second termination signal puts the mode back before the end.
    rememberTerminalMode(fd, mode);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
      int err = errno;
      for (auto& [savedFd, savedMode] : saved) {
        ::tcsetattr(savedFd, TCSANOW, &savedMode);
        forgetTerminalMode(savedFd);
      }
      forgetTerminalMode(fd);
      return failureStatus(err);
    }
    saved.emplace_back(fd, mode);
  }
  savedModes_ = std::move(saved);
  stdioModesHeld_ = true;
  return Status();
}

void PosixSerialPort::restoreStdioModes() {
  for (auto& [fd, mode] : savedModes_) {
    ::tcsetattr(fd, TCSANOW, &mode);
    forgetTerminalMode(fd);
  }
  savedModes_.clear();
  stdioModesHeld_ = false;
}

void PosixSerialPort::releaseHeld() {
  if (heldFd_ >= 0) ::close(heldFd_);
  heldFd_ = -1;
}

int PosixSerialPort::reopenLastDevice() {
  int fd =
      ::open(lastDevice_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) keepLinesOnClose(fd);
  return fd;
}

// Looks, without waiting, whether the other side has gone since the last
// read: a register read between reads must see it too.
bool PosixSerialPort::noticeHangUp() {
  if (terminationRequested()) hungUp_ = true;
  if (hungUp_) return true;
  struct pollfd pfd = {inFd_, POLLIN, 0};
  if (::poll(&pfd, 1, 0) > 0) {
    // Input still waiting after the writer went (a pipe) is read first.
    if ((pfd.revents & POLLERR) ||
        ((pfd.revents & POLLHUP) && !(pfd.revents & POLLIN))) {
      hungUp_ = true;
    }
  }
  return hungUp_;
}

}  // namespace callroll
