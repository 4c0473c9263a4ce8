#include "platform/posix/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/env_map.h"
#include "platform/posix/io_ports.h"
#include "support/posix/pty.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

// --- A device line on a pseudo-terminal ------------------------------------

class PtyLineTest : public ::testing::Test {
 protected:
  PtyLineTest()
      : port_(envOf({{"CALLROLL_COM2", pty_.slave()}})),
        line_(port_),
        registers_(makePosixIoPorts(envOf({}), port_)) {}

  void openLine(const std::string& descriptor = "COM2:2400,N,8,1,CS,DS,CD") {
    ASSERT_TRUE(line_.open(descriptor).ok()) << descriptor;
  }
  std::uint8_t reg(std::uint16_t address) {
    std::uint8_t value = 0x55;
    EXPECT_TRUE(registers_->read(address, &value).ok());
    return value;
  }

  Pty pty_;
  PosixSerialPort port_;
  SerialPort& line_;
  std::unique_ptr<IoPorts> registers_;
};

TEST_F(PtyLineTest, OpensInRawModeAndKeepsDtrOnClose) {
  // A pseudo-terminal keeps 8 bits without parity whatever it is asked; the
  // even-parity descriptor must open all the same.
  for (const char* descriptor :
       {"COM2:2400,N,8,1,CS,DS,CD", "COM2:2400,E,7,1,CS,DS,CD", "COM2:2400"}) {
    openLine(descriptor);
    struct termios mode = slaveMode(pty_.slave());
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << descriptor;
    EXPECT_EQ(mode.c_oflag & (OPOST | ONLCR), 0u) << descriptor;
    EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u)
        << descriptor;
    EXPECT_EQ(mode.c_cflag & (CLOCAL | HUPCL | CRTSCTS), tcflag_t{CLOCAL})
        << descriptor;
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8})
        << descriptor;
    EXPECT_EQ(::cfgetospeed(&mode), B2400) << descriptor;
    ASSERT_TRUE(line_.close().ok());
  }
}

TEST_F(PtyLineTest, AcceptsSpeedsWithoutAStandardConstant) {
  for (const char* descriptor :
       {"COM2:14400,N,8,1,CS,DS,CD", "COM2:28800,N,8,1,CS,DS,CD",
        "COM2:33600,N,8,1,CS,DS,CD", "COM2:115200,N,8,1,CS,DS,CD"}) {
    openLine(descriptor);
    ASSERT_TRUE(line_.write("x").ok());
    EXPECT_EQ(pty_.receive(1), "x") << descriptor;
    ASSERT_TRUE(line_.close().ok());
  }
}

TEST_F(PtyLineTest, SendsBytesUnchanged) {
  openLine();
  const std::string bytes("A\rB\n\r\x00\x1b[2J\xff\xb3", 12);
  ASSERT_TRUE(line_.write(bytes).ok());
  ASSERT_TRUE(
      line_.write("Z").ok());  // marks the end: nothing may come between
  EXPECT_EQ(pty_.receive(bytes.size() + 1), bytes + "Z");
}

TEST_F(PtyLineTest, ReadsEachCharacterAsSentAndTimesOutOnSilence) {
  openLine();
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(line_.readChar(0, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kTimeout);
  ASSERT_TRUE(line_.readChar(20, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kTimeout);

  pty_.send("\rs\x03");
  for (char expected : {'\r', 's', '\x03'}) {
    ASSERT_TRUE(line_.readChar(5000, &ch, &result).ok());
    ASSERT_EQ(result, ReadResult::kChar);
    EXPECT_EQ(ch, expected);
  }
}

TEST_F(PtyLineTest, NoticesTheHangUpAndThenDropsWrites) {
  openLine();
  EXPECT_EQ(reg(0x2FE), 0xB0);
  pty_.hangUp();
  char ch = 0;
  ReadResult result = ReadResult::kChar;
  ASSERT_TRUE(line_.readChar(5000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_EQ(reg(0x2FE), 0);
  EXPECT_TRUE(line_.write(" \r\n\r\r").ok());
  ASSERT_TRUE(line_.readChar(5000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_TRUE(line_.close().ok());
}

TEST_F(PtyLineTest, StatusRegisterSeesAHangUpWithoutARead) {
  openLine();
  pty_.hangUp();
  EXPECT_EQ(reg(0x3FE), 0);  // any block: only the offset counts
}

TEST_F(PtyLineTest, ModemRegistersOfALineWithoutModemLines) {
  EXPECT_EQ(reg(0x2FE), 0);  // no line open
  openLine();
  EXPECT_EQ(reg(0x2FE), 0xB0);
  EXPECT_EQ(reg(0x2FC), 0x03);
  EXPECT_EQ(reg(0x2F8), 0);
  EXPECT_TRUE(registers_->write(0x2FC, 0x03).ok());
  ASSERT_TRUE(line_.close().ok());
  // The raise of DTR after the close opens the device once more.
  EXPECT_EQ(reg(0x2FC), 0x03);
  EXPECT_TRUE(registers_->write(0x2FC, 0x03).ok());
  EXPECT_EQ(reg(0x2FE), 0);
}

TEST_F(PtyLineTest, OpenFailsWhileOpenAndUseFailsWhileClosed) {
  char ch;
  ReadResult result;
  EXPECT_EQ(line_.write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(line_.readChar(0, &ch, &result).code(), fail::kBadFileNumber);
  EXPECT_TRUE(line_.close().ok());
  openLine();
  EXPECT_EQ(line_.open("COM2:2400").code(), fail::kFileAlreadyOpen);
  EXPECT_TRUE(line_.isOpen());
  ASSERT_TRUE(line_.close().ok());
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ(line_.open("COM2:abc,N,8,1,CS,DS,CD").code(), fail::kBadFileMode);
  EXPECT_FALSE(line_.isOpen());
}

TEST(PosixSerialPortTest, PortsAreSerialDevicesUnlessTheirVariableNamesOne) {
  EXPECT_EQ(posixDevicePath("", 1), "/dev/ttyS0");
  EXPECT_EQ(posixDevicePath("", 4), "/dev/ttyS3");
  EXPECT_EQ(posixDevicePath("/dev/pts/7", 3), "/dev/pts/7");
  EXPECT_EQ(posixDevicePath("COM1", 1), "COM1");
}

TEST(PosixSerialPortTest, MissingDeviceIsUnavailable) {
  PosixSerialPort port(envOf({{"CALLROLL_COM1", "/nonexistent/ttyS9"}}));
  EXPECT_EQ(port.open("COM1:2400").code(), fail::kDeviceUnavailable);
}

// SIGHUP is a termination signal (posix/waits.h): the line leaves it as the
// platform set it, instead of ignoring it.
TEST(PosixSerialPortTest, OpeningTheLineLeavesHangUpSignalsAsTheyWere) {
  Pty pty;
  struct sigaction before = {};
  ::sigaction(SIGHUP, nullptr, &before);
  PosixSerialPort port(envOf({{"CALLROLL_COM1", pty.slave()}}));
  ASSERT_TRUE(port.open("COM1:2400").ok());
  struct sigaction now = {};
  ::sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}

// --- Standard input and output -----------------------------------------------

// Runs `body` in a child whose descriptors 0 and 1 are the pty's slave and
// returns its exit status; the parent meanwhile runs `master`.
template <typename Body, typename Master>
int inChildOnSlave(Pty& pty, Body body, Master master) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0) ::_exit(90);
    ::close(fd);
    ::_exit(body());
  }
  master();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(StdioLineTest, UsesStandardInputAndOutputRawUntilThePortGoes) {
  Pty pty;
  int exit = inChildOnSlave(
      pty,
      [] {
        struct termios before;
        if (::tcgetattr(0, &before) != 0) return 1;
        auto port = std::make_unique<PosixSerialPort>(
            envOf({{"CALLROLL_COM1", "stdio"}}));
        SerialPort& line = *port;
        if (!line.open("COM1:38400,N,8,1,CS,DS,CD").ok()) return 2;
        struct termios raw;
        ::tcgetattr(0, &raw);
        if (raw.c_lflag & (ECHO | ICANON)) return 3;
        if (raw.c_oflag & OPOST) return 4;
        if (raw.c_iflag & ICRNL) return 5;
        if (!line.write("hi\r").ok()) return 6;
        char ch = 0;
        SerialPort::ReadResult result;
        if (!line.readChar(5000, &ch, &result).ok()) return 7;
        if (result != SerialPort::ReadResult::kChar || ch != '\r') return 8;
        if (!line.close().ok()) return 9;
        if (::fcntl(0, F_GETFD) < 0 || ::fcntl(1, F_GETFD) < 0) return 11;
        struct termios between;  // raw until the port goes
        ::tcgetattr(0, &between);
        if (between.c_lflag & (ECHO | ICANON)) return 12;
        if (!line.open("COM1:38400,N,8,1,CS,DS,CD").ok()) return 13;
        port.reset();
        struct termios after;
        ::tcgetattr(0, &after);
        if (after.c_lflag != before.c_lflag ||
            after.c_oflag != before.c_oflag ||
            after.c_iflag != before.c_iflag) {
          return 10;
        }
        return 0;
      },
      [&] {
        EXPECT_EQ(pty.receive(3), "hi\r");
        pty.send("\r");
      });
  EXPECT_EQ(exit, 0);
}

TEST(StdioLineTest, EndOfStandardInputIsAHangUp) {
  Pty pty;
  int exit = inChildOnSlave(
      pty,
      [] {
        int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0) return 1;
        PosixSerialPort port(envOf({{"CALLROLL_COM2", "stdio"}}));
        auto registers = makePosixIoPorts(envOf({}), port);
        SerialPort& line = port;
        if (!line.open("COM2:2400").ok()) return 2;
        char ch = 0;
        SerialPort::ReadResult result;
        if (!line.readChar(5000, &ch, &result).ok()) return 3;
        if (result != SerialPort::ReadResult::kHungUp) return 4;
        std::uint8_t status = 0xFF;
        if (!registers->read(0x2FE, &status).ok() || status != 0) return 5;
        return 0;
      },
      [] {});
  EXPECT_EQ(exit, 0);
}

// Boards that hand the door a socket or standard input and output often write
// a rate of 0, none or a word: such a line opens whatever the speed says,
// while a serial device still refuses it.
TEST(LineWithoutSpeedTest, SocketAndStdioOpenWithAnySpeedADeviceDoesNot) {
  const char* descriptors[] = {"COM1:0", "COM1:", "COM1:KB,N,8,1,CS,DS,CD",
                               "COM1:0 ,X,9,3"};
  for (const char* descriptor : descriptors) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
      PosixSerialPort socket(
          envOf({{"CALLROLL_COM1", "socket:" + std::to_string(pair[0])}}));
      EXPECT_TRUE(static_cast<SerialPort&>(socket).open(descriptor).ok())
          << descriptor;
    }
    ::close(pair[0]);
    ::close(pair[1]);

    Pty pty;
    PosixSerialPort device(envOf({{"CALLROLL_COM1", pty.slave()}}));
    EXPECT_EQ(static_cast<SerialPort&>(device).open(descriptor).code(),
              fail::kBadFileMode)
        << descriptor;
  }
  Pty pty;
  int exit = inChildOnSlave(
      pty,
      [&] {
        for (const char* descriptor : descriptors) {
          PosixSerialPort port(envOf({{"CALLROLL_COM1", "stdio"}}));
          SerialPort& line = port;
          if (!line.open(descriptor).ok()) return 1;
        }
        return 0;
      },
      [] {});
  EXPECT_EQ(exit, 0);
}

}  // namespace
}  // namespace callroll
