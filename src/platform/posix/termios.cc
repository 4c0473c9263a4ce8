#include "platform/posix/termios.h"

#include <errno.h>
#include <sys/ioctl.h>

#include <utility>

#include "platform/posix/error.h"

namespace callroll {

namespace {

bool standardSpeed(unsigned long speed, speed_t* code) {
  static const std::pair<unsigned long, speed_t> kSpeeds[] = {
      {50, B50},           {75, B75},       {110, B110},     {134, B134},
      {150, B150},         {200, B200},     {300, B300},     {600, B600},
      {1200, B1200},       {1800, B1800},   {2400, B2400},   {4800, B4800},
      {9600, B9600},       {19200, B19200}, {38400, B38400},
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
    case 5:
      f |= CS5;
      break;
    case 6:
      f |= CS6;
      break;
    case 7:
      f |= CS7;
      break;
    default:
      f |= CS8;
      break;
  }
  if (d.stopBits == 2) f |= CSTOPB;
  switch (d.parity) {
    case 'E':
      f |= PARENB;
      break;
    case 'O':
      f |= PARENB | PARODD;
      break;
#ifdef CMSPAR
    case 'M':
      f |= PARENB | PARODD | CMSPAR;
      break;
    case 'S':
      f |= PARENB | CMSPAR;
      break;
#else
    case 'M':
    case 'S':
      return false;
#endif
    default:
      break;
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

}  // namespace

void makeRawIo(struct termios* t) {
  t->c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                             ICRNL | IXON | IXOFF | IXANY | INPCK);
#ifdef IUCLC
  t->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

bool readModemLines(int fd, int* lines) {
  return ::ioctl(fd, TIOCMGET, lines) == 0;
}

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

void keepLinesOnClose(int fd) {
  struct termios t;
  if (::tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL)) {
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &t);
  }
}

}  // namespace callroll
