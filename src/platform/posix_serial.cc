#include "platform/posix_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix_error.h"
#include "platform/posix_serial_speed.h"

namespace callroll {

namespace {

constexpr const char* kPortNames[] = {"COM1", "COM2", "Com3", "Com4"};
constexpr const char* kDefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS1",
                                           "/dev/ttyS2", "/dev/ttyS3"};
constexpr const char* kStdio = "stdio";

// A write that the line takes nothing of for this long is a stuck line (a
// terminal nobody reads), not a slow one.
constexpr long long kWriteStallMs = 60000;

// The modem status of a line without modem lines whose connection is up:
// DCD, DSR and CTS.
constexpr std::uint8_t kConnectedStatus = 0xB0;
// The modem control value reported where the lines cannot be read.
constexpr std::uint8_t kUnknownControl = 0x03;

long long nowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

// Errors by which a write learns that the other side is gone.
bool isHangUpError(int err) {
  return err == EIO || err == EPIPE || err == ENXIO || err == ECONNRESET;
}

void ignoreLineSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGHUP, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// Raw input and output, as cfmakeraw() sets them, but leaving the control
// flags (speed, framing, modem handling) alone.
void makeRawIo(struct termios* t) {
  t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                       INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                       IXANY | INPCK);
#ifdef IUCLC
  t->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

bool standardSpeed(unsigned long speed, speed_t* code) {
  static const std::pair<unsigned long, speed_t> kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},
      {134, B134},       {150, B150},       {200, B200},
      {300, B300},       {600, B600},       {1200, B1200},
      {1800, B1800},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},
#ifdef B57600
      {57600, B57600},
#endif
#ifdef B115200
      {115200, B115200},
#endif
#ifdef B230400
      {230400, B230400},
#endif
#ifdef B460800
      {460800, B460800},
#endif
#ifdef B500000
      {500000, B500000},
#endif
#ifdef B576000
      {576000, B576000},
#endif
#ifdef B921600
      {921600, B921600},
#endif
#ifdef B1000000
      {1000000, B1000000},
#endif
#ifdef B1152000
      {1152000, B1152000},
#endif
#ifdef B1500000
      {1500000, B1500000},
#endif
#ifdef B2000000
      {2000000, B2000000},
#endif
#ifdef B2500000
      {2500000, B2500000},
#endif
#ifdef B3000000
      {3000000, B3000000},
#endif
#ifdef B3500000
      {3500000, B3500000},
#endif
#ifdef B4000000
      {4000000, B4000000},
#endif
  };
  for (const auto& [bps, constant] : kSpeeds) {
    if (bps == speed) {
      *code = constant;
      return true;
    }
  }
  return false;
}

// The control flags that carry the framing of `d`; false when the system
// cannot express it.
bool framingFlags(const SerialDescriptor& d, tcflag_t* flags) {
  tcflag_t f = 0;
  switch (d.dataBits) {
    case 5: f |= CS5; break;
    case 6: f |= CS6; break;
    case 7: f |= CS7; break;
    default: f |= CS8; break;
  }
  if (d.stopBits == 2) f |= CSTOPB;
  switch (d.parity) {
    case 'E': f |= PARENB; break;
    case 'O': f |= PARENB | PARODD; break;
#ifdef CMSPAR
    case 'M': f |= PARENB | PARODD | CMSPAR; break;
    case 'S': f |= PARENB | CMSPAR; break;
#else
    case 'M':
    case 'S': return false;
#endif
    default: break;
  }
  *flags = f;
  return true;
}

tcflag_t framingMask() {
  tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD;
#ifdef CMSPAR
  mask |= CMSPAR;
#endif
  return mask;
}

bool readModemLines(int fd, int* lines) {
  return ::ioctl(fd, TIOCMGET, lines) == 0;
}

// Sets a terminal device to the raw mode and the framing of `d`.
Status configureDevice(int fd, const SerialDescriptor& d,
                       const struct termios& current) {
  tcflag_t framing = 0;
  if (!framingFlags(d, &framing)) return Status::Fail(fail::kBadFileMode);
  // A line without modem lines (a pseudo-terminal) has no framing on the
  // wire and keeps its own, refusing any other.
  int lines = 0;
  bool hasModemLines = readModemLines(fd, &lines);
  struct termios t = current;
  makeRawIo(&t);
  if (hasModemLines) {
    t.c_cflag &= ~framingMask();
    t.c_cflag |= framing;
  }
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CREAD | CLOCAL;
  speed_t code = 0;
  bool standard = standardSpeed(d.speed, &code);
  if (standard) {
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
  }
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    return Status::Fail(errno == EINVAL ? fail::kBadFileMode
                                        : failureCode(errno));
  }
  if (!standard) {
    if (int err = setArbitrarySpeed(fd, d.speed)) {
      return Status::Fail(err == EINVAL || err == ENOTTY ? fail::kBadFileMode
                                                          : failureCode(err));
    }
  }
  // tcsetattr() succeeds when any part of the change took; a framing or a
  // standard speed that the driver kept from before is a refusal.
  struct termios now;
  if (::tcgetattr(fd, &now) != 0) return failureStatus(errno);
  if (hasModemLines && (now.c_cflag & framingMask()) != framing) {
    return Status::Fail(fail::kBadFileMode);
  }
  if (standard && ::cfgetospeed(&now) != code) {
    return Status::Fail(fail::kBadFileMode);
  }
  return Status();
}

std::uint8_t controlFromLines(int lines) {
  std::uint8_t value = 0;
  if (lines & TIOCM_DTR) value |= 0x01;
  if (lines & TIOCM_RTS) value |= 0x02;
  return value;
}

std::uint8_t statusFromLines(int lines) {
  std::uint8_t value = 0;
  if (lines & TIOCM_CD) value |= 0x80;
  if (lines & TIOCM_RI) value |= 0x40;
  if (lines & TIOCM_DSR) value |= 0x20;
  if (lines & TIOCM_CTS) value |= 0x10;
  return value;
}

// Sets DTR and RTS from bits 0 and 1. Lines without modem control (a
// pseudo-terminal) refuse the ioctl, which is all right: they have no DTR.
void applyControl(int fd, std::uint8_t value) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ::ioctl(fd, (value & 0x01) ? TIOCMBIS : TIOCMBIC, &dtr);
  ::ioctl(fd, (value & 0x02) ? TIOCMBIS : TIOCMBIC, &rts);
}

// Clears HUPCL so that the close that follows keeps DTR as it is.
void keepLinesOnClose(int fd) {
  struct termios t;
  if (::tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL)) {
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &t);
  }
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isOption(std::string_view field) {
  if (field.size() < 2) return false;
  std::string_view name = field.substr(0, 2);
  bool known = ::strncasecmp(name.data(), "CS", 2) == 0 ||
               ::strncasecmp(name.data(), "DS", 2) == 0 ||
               ::strncasecmp(name.data(), "CD", 2) == 0;
  std::string_view value = field.substr(2);
  return known && (value.empty() || allDigits(value));
}

}  // namespace

Status parseSerialDescriptor(const std::string& descriptor,
                             SerialDescriptor* out) {
  std::string::size_type colon = descriptor.find(':');
  if (colon == std::string::npos) return Status::Fail(fail::kBadFileName);
  std::string_view name(descriptor.data(), colon);
  SerialDescriptor d;
  for (int i = 0; i < 4; ++i) {
    if (name.size() == 4 && ::strncasecmp(name.data(), kPortNames[i], 4) == 0) {
      d.port = i + 1;
    }
  }
  if (d.port == 0) return Status::Fail(fail::kBadFileName);

  std::vector<std::string_view> fields;
  std::string_view rest(descriptor);
  rest.remove_prefix(colon + 1);
  while (true) {
    std::string::size_type comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  std::string_view speed = fields[0];
  if (!allDigits(speed) || speed.size() > 10) {
    return Status::Fail(fail::kBadFileMode);
  }
  unsigned long long bps = std::strtoull(std::string(speed).c_str(), nullptr, 10);
  if (bps == 0 || bps > 0xFFFFFFFFull) return Status::Fail(fail::kBadFileMode);
  d.speed = static_cast<unsigned long>(bps);

  if (fields.size() > 1 && !fields[1].empty()) {
    if (fields[1].size() != 1) return Status::Fail(fail::kBadFileMode);
    char p = fields[1][0];
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S') {
      return Status::Fail(fail::kBadFileMode);
    }
    d.parity = p;
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    std::string_view bits = fields[2];
    if (bits.size() != 1 || bits[0] < '5' || bits[0] > '8') {
      return Status::Fail(fail::kBadFileMode);
    }
    d.dataBits = bits[0] - '0';
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    std::string_view stop = fields[3];
    if (stop != "1" && stop != "2") return Status::Fail(fail::kBadFileMode);
    d.stopBits = stop[0] - '0';
  }
  for (std::size_t i = 4; i < fields.size(); ++i) {
    if (!isOption(fields[i])) return Status::Fail(fail::kBadFileMode);
  }
  *out = d;
  return Status();
}

EnvLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool lineUsesStdio(const EnvLookup& env) {
  for (int i = 1; i <= 4; ++i) {
    std::optional<std::string> value = env("CALLROLL_COM" + std::to_string(i));
    if (value && *value == kStdio) return true;
  }
  return false;
}

class PosixSerialPort::Impl {
 public:
  using ReadResult = SerialPort::ReadResult;

  explicit Impl(EnvLookup env) : env_(std::move(env)) {}
  ~Impl() {
    close();
    restoreStdioModes();
    releaseHeld();
  }

  Status open(const std::string& descriptor) {
    if (open_) return Status::Fail(fail::kFileAlreadyOpen);
    SerialDescriptor d;
    Status parsed = parseSerialDescriptor(descriptor, &d);
    if (!parsed.ok()) return parsed;
    ignoreLineSignals();
    std::string device = deviceFor(d.port);
    if (device == kStdio) return openStdio();
    return openDevice(device, d);
  }

  bool isOpen() const { return open_; }

  Status write(std::string_view bytes) {
    if (!open_) return Status::Fail(fail::kBadFileNumber);
    long long lastProgress = nowMs();
    while (!bytes.empty() && !hungUp_) {
      ssize_t n = ::write(outFd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        lastProgress = nowMs();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && isHangUpError(errno)) {
        hungUp_ = true;
        break;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return failureStatus(errno);
      }
      long long left = kWriteStallMs - (nowMs() - lastProgress);
      if (left <= 0) return Status::Fail(fail::kDeviceTimeout);
      struct pollfd pfd = {outFd_, POLLOUT, 0};
      int ready = ::poll(&pfd, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return failureStatus(errno);
      if (ready > 0 && !(pfd.revents & POLLOUT) &&
          (pfd.revents & (POLLHUP | POLLERR))) {
        hungUp_ = true;
      }
    }
    // What the other side can no longer take is dropped, as a UART drops it
    // when the carrier has gone.
    return Status();
  }

  Status readChar(int timeoutMs, char* ch, ReadResult* result) {
    if (!open_) return Status::Fail(fail::kBadFileNumber);
    long long deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    while (!hungUp_) {
      long long left = deadline - nowMs();
      struct pollfd pfd = {inFd_, POLLIN, 0};
      int ready = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return failureStatus(errno);
      }
      if (ready == 0) {
        *result = ReadResult::kTimeout;
        return Status();
      }
      if (pfd.revents & POLLNVAL) return Status::Fail(fail::kBadFileNumber);
      if (!(pfd.revents & POLLIN)) {
        hungUp_ = true;  // POLLHUP or POLLERR with nothing left to read
        break;
      }
      char byte = 0;
      ssize_t n = ::read(inFd_, &byte, 1);
      if (n == 1) {
        *ch = byte;
        *result = ReadResult::kChar;
        return Status();
      }
      if (n == 0) {
        hungUp_ = true;  // end of input
        break;
      }
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (isHangUpError(errno)) {
        hungUp_ = true;
        break;
      }
      return failureStatus(errno);
    }
    *result = ReadResult::kHungUp;
    return Status();
  }

  Status close() {
    if (!open_) return Status();
    // A "stdio" terminal stays raw until the port is destroyed: the line is
    // closed and opened again between the passes, and a key the caller types
    // in between must not be echoed or held for a line end.
    if (!stdio_ && holdOnClose_) {
      // A pseudo-terminal has no DTR: the call lasts while any descriptor of
      // its slave side is open, and closing the last one hangs it up. The
      // descriptor is kept until the line opens again or the port goes.
      releaseHeld();
      heldFd_ = inFd_;
    } else if (!stdio_) {
      // The fd is released whatever close() reports; DTR stays as it is
      // because HUPCL was cleared when the line opened.
      ::close(inFd_);
    }
    open_ = false;
    stdio_ = false;
    hungUp_ = false;
    inFd_ = -1;
    outFd_ = -1;
    return Status();
  }

  std::uint8_t modemStatus() {
    if (!open_ || noticeHangUp()) return 0;
    int lines = 0;
    if (!stdio_ && readModemLines(inFd_, &lines)) return statusFromLines(lines);
    return kConnectedStatus;
  }

  std::uint8_t modemControl() {
    int lines = 0;
    if (open_) {
      if (!stdio_ && readModemLines(inFd_, &lines)) {
        return controlFromLines(lines);
      }
      return kUnknownControl;
    }
    if (lastDevice_.empty()) return kUnknownControl;
    int fd = reopenLastDevice();
    if (fd < 0) return kUnknownControl;
    bool known = readModemLines(fd, &lines);
    ::close(fd);
    return known ? controlFromLines(lines) : kUnknownControl;
  }

  Status setModemControl(std::uint8_t value) {
    if (open_) {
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

 private:
  std::string deviceFor(int port) const {
    std::optional<std::string> value =
        env_("CALLROLL_COM" + std::to_string(port));
    if (value && !value->empty()) return *value;
    return kDefaultDevices[port - 1];
  }

  Status openDevice(const std::string& path, const SerialDescriptor& d) {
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
    // Not a terminal: used as it is, without speed or framing.
    inFd_ = fd;
    outFd_ = fd;
    stdio_ = false;
    hungUp_ = false;
    open_ = true;
    lastDevice_ = path;
    return Status();
  }

  Status openStdio() {
    if (::fcntl(0, F_GETFL) < 0 || ::fcntl(1, F_GETFL) < 0) {
      return Status::Fail(fail::kDeviceUnavailable);
    }
    if (!stdioModesHeld_) {
      Status raw = makeStdioRaw();
      if (!raw.ok()) return raw;
    }
    inFd_ = 0;
    outFd_ = 1;
    stdio_ = true;
    hungUp_ = false;
    open_ = true;
    lastDevice_.clear();
    return Status();
  }

  // Both ends, when they are terminals: a separate terminal on standard
  // output would otherwise still turn LF into CR LF.
  Status makeStdioRaw() {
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
      if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        int err = errno;
        for (auto& [savedFd, savedMode] : saved) {
          ::tcsetattr(savedFd, TCSANOW, &savedMode);
        }
        return failureStatus(err);
      }
      saved.emplace_back(fd, mode);
    }
    savedModes_ = std::move(saved);
    stdioModesHeld_ = true;
    return Status();
  }

  void restoreStdioModes() {
    for (auto& [fd, mode] : savedModes_) ::tcsetattr(fd, TCSANOW, &mode);
    savedModes_.clear();
    stdioModesHeld_ = false;
  }

  void releaseHeld() {
    if (heldFd_ >= 0) ::close(heldFd_);
    heldFd_ = -1;
  }

  int reopenLastDevice() {
    int fd = ::open(lastDevice_.c_str(),
                    O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) keepLinesOnClose(fd);
    return fd;
  }

  // Looks, without waiting, whether the other side has gone since the last
  // read: a register read between reads must see it too.
  bool noticeHangUp() {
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

  EnvLookup env_;
  bool open_ = false;
  bool stdio_ = false;
  bool hungUp_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  std::string lastDevice_;  // the device line opened last; empty for stdio
  // A closed pseudo-terminal line's descriptor, kept so the call stays up.
  bool holdOnClose_ = false;
  int heldFd_ = -1;
  // The modes that standard input and output had before the first "stdio"
  // open, held until the port is destroyed.
  bool stdioModesHeld_ = false;
  std::vector<std::pair<int, struct termios>> savedModes_;
};

namespace {

class PosixIoPorts final : public IoPorts {
 public:
  PosixIoPorts(const EnvLookup& env, PosixSerialPort& line) : line_(line) {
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
    switch (mode_) {
      case Mode::kInvalid:
        return Status::Fail(fail::kDeviceUnavailable);
      case Mode::kFile:
        return readFile(address, value);
      case Mode::kLine:
        break;
    }
    switch (address & 7) {
      case 6: *value = line_.modemStatus(); break;
      case 4: *value = line_.modemControl(); break;
      default: *value = 0; break;
    }
    return Status();
  }

  Status write(std::uint16_t address, std::uint8_t value) override {
    switch (mode_) {
      case Mode::kInvalid:
        return Status::Fail(fail::kDeviceUnavailable);
      case Mode::kFile:
        return writeFile(address, value);
      case Mode::kLine:
        break;
    }
    if ((address & 7) == 4) return line_.setModemControl(value);
    return Status();
  }

 private:
  enum class Mode { kLine, kFile, kInvalid };

  Status readFile(std::uint16_t address, std::uint8_t* value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    *value = 0;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // No file yet is a file of no bytes.
      return errno == ENOENT ? Status() : failureStatus(errno, path_);
    }
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::pread(fd, &byte, 1, address);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (n < 0) return failureStatus(err, path_);
    if (n == 1) *value = byte;
    return Status();
  }

  Status writeFile(std::uint16_t address, std::uint8_t value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failureStatus(errno, path_);
    unsigned char byte = value;
    ssize_t n;
    do {
      n = ::pwrite(fd, &byte, 1, address);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    if (::close(fd) != 0 && n == 1) {
      n = -1;
      err = errno;
    }
    if (n != 1) return failureStatus(n < 0 ? err : EIO, path_);
    return Status();
  }

  PosixSerialPort& line_;
  Mode mode_ = Mode::kLine;
  std::string path_;
};

}  // namespace

PosixSerialPort::PosixSerialPort(EnvLookup env)
    : impl_(std::make_unique<Impl>(std::move(env))) {}
PosixSerialPort::~PosixSerialPort() = default;

Status PosixSerialPort::open(const std::string& descriptor) {
  return impl_->open(descriptor);
}
bool PosixSerialPort::isOpen() const { return impl_->isOpen(); }
Status PosixSerialPort::write(std::string_view bytes) {
  return impl_->write(bytes);
}
Status PosixSerialPort::readChar(int timeoutMs, char* ch, ReadResult* result) {
  return impl_->readChar(timeoutMs, ch, result);
}
Status PosixSerialPort::close() { return impl_->close(); }
std::uint8_t PosixSerialPort::modemStatus() { return impl_->modemStatus(); }
std::uint8_t PosixSerialPort::modemControl() { return impl_->modemControl(); }
Status PosixSerialPort::setModemControl(std::uint8_t value) {
  return impl_->setModemControl(value);
}

std::unique_ptr<PosixSerialPort> makePosixSerialPort(EnvLookup env) {
  return std::make_unique<PosixSerialPort>(std::move(env));
}

SerialPort& asSerialPort(PosixSerialPort& port) { return port; }

std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env,
                                          PosixSerialPort& line) {
  return std::make_unique<PosixIoPorts>(env, line);
}

}  // namespace callroll
