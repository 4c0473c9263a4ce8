/*
 * Checks the terminal setup on a real pseudo-terminal, where the kernel holds the settings, and on
 * a plain structure where no device is needed. PtySlave opens the slave end, and its mode() reads
 * the settings back, so the device tests judge what took effect and not what was asked for. Tests
 * of cleared flags set them first; otherwise a flag that happened to start clear would pass
 * unnoticed.
 */
#include "platform/posix/termios.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_name.h"
#include "support/posix/pty.h"

namespace callroll {
namespace {

// The slave side of a pseudo-terminal, open as a line would open it.
class PtySlave {
 public:
  PtySlave() {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    fd_ = ::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~PtySlave() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  struct termios mode() const {
    struct termios t = {};
    EXPECT_EQ(::tcgetattr(fd_, &t), 0);
    return t;
  }

 private:
  // The destructor closes fd_ in its body, so the slave end goes before this member is destroyed.
  Pty pty_;
  int fd_ = -1;
};

SerialDescriptor descriptor(unsigned long speed, char parity = 'N',
                            int dataBits = 8, int stopBits = 1) {
  SerialDescriptor d;
  d.port = 1;
  d.speed = speed;
  d.parity = parity;
  d.dataBits = dataBits;
  d.stopBits = stopBits;
  return d;
}

struct SetUpCase {
  const char* name;
  SerialDescriptor descriptor;
  speed_t standardSpeed;  // B0 for a speed without a constant
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }

class ConfigureDeviceTest : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(ConfigureDeviceTest,
       SetsAPseudoTerminalRawAtTheSpeedAndKeepsItsFraming) {
  const SetUpCase& c = GetParam();
  PtySlave slave;
  // A start from the usual cooked settings, with HUPCL on.
  struct termios cooked = slave.mode();
  cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_cflag |= HUPCL;
  ASSERT_EQ(::tcsetattr(slave.fd(), TCSANOW, &cooked), 0);

  // The third argument is read after the tcsetattr above, so the call starts from the cooked
  // flags.
  ASSERT_TRUE(configureDevice(slave.fd(), c.descriptor, slave.mode()).ok());
  struct termios mode = slave.mode();
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(mode.c_oflag & (OPOST | ONLCR), 0u);
  EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  // One comparison checks both directions: CLOCAL must be set, HUPCL and CRTSCTS must be clear.
  EXPECT_EQ(mode.c_cflag & (CLOCAL | HUPCL | CRTSCTS), tcflag_t{CLOCAL});
  // A pseudo-terminal has no framing on a wire: 8 bits without parity stay.
  EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
  // With VMIN 1 and VTIME 0 a read is satisfied by a single byte and no timer runs.
  EXPECT_EQ(mode.c_cc[VMIN], 1);
  EXPECT_EQ(mode.c_cc[VTIME], 0);
  if (c.standardSpeed != B0) {
    EXPECT_EQ(::cfgetospeed(&mode), c.standardSpeed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PosixTermiosTest, ConfigureDeviceTest,
    ::testing::Values(
        SetUpCase{"Standard2400", descriptor(2400), B2400},
        SetUpCase{"EvenParitySevenBits", descriptor(2400, 'E', 7), B2400},
        SetUpCase{"TwoStopBits", descriptor(38400, 'N', 8, 2), B38400},
        SetUpCase{"Standard115200", descriptor(115200), B115200},
        SetUpCase{"NonStandard14400", descriptor(14400), B0},
        SetUpCase{"NonStandard28800", descriptor(28800), B0},
        SetUpCase{"NonStandard33600", descriptor(33600), B0}),
    CaseName());

TEST(PosixTermiosTest, MakesRawIoWithoutTouchingTheControlFlags) {
  struct termios t = {};
  t.c_iflag = ICRNL | INLCR | IXON | ISTRIP | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  // Seven bits with parity are chosen because a call like cfmakeraw would turn them into CS8
  // without PARENB, which the comparison below would catch.
  t.c_cflag = CS7 | PARENB | HUPCL;
  makeRawIo(&t);
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_EQ(t.c_cflag, tcflag_t{CS7 | PARENB | HUPCL});
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(PosixTermiosTest, KeepingTheLinesOnCloseClearsHangUpOnClose) {
  PtySlave slave;
  struct termios t = slave.mode();
  t.c_cflag |= HUPCL;
  ASSERT_EQ(::tcsetattr(slave.fd(), TCSANOW, &t), 0);
  keepLinesOnClose(slave.fd());
  EXPECT_EQ(slave.mode().c_cflag & HUPCL, 0u);
}

TEST(PosixTermiosTest, APseudoTerminalHasNoModemLines) {
  PtySlave slave;
  int lines = 0;
  EXPECT_FALSE(readModemLines(slave.fd(), &lines));
}

}  // namespace
}  // namespace callroll
