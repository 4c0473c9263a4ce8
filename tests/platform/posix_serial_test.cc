#include "platform/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A pseudo-terminal whose master side the test holds; the slave is the
// device the port opens.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave_ = ::ptsname(master_);
  }
  ~Pty() { hangUp(); }

  const std::string& slave() const { return slave_; }
  void send(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Up to `count` bytes that the slave wrote; fewer only when nothing more
  // comes within a few seconds (a guard against hanging, not a timing).
  std::string receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      struct pollfd pfd = {master_, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) break;
      char buffer[256];
      ssize_t n = ::read(master_, buffer,
                         std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

struct termios slaveMode(const std::string& slave) {
  struct termios mode = {};
  int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::tcgetattr(fd, &mode), 0);
  ::close(fd);
  return mode;
}

// A temporary file name, removed at the end of the test.
class TempPath {
 public:
  TempPath() {
    char name[] = "/tmp/callroll_serial_XXXXXX";
    int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    ::unlink(name);
    path_ = name;
  }
  ~TempPath() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void set(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

// --- Descriptors ---------------------------------------------------------

struct GoodDescriptor {
  const char* text;
  int port;
  unsigned long speed;
  char parity;
  int dataBits;
  int stopBits;
};

TEST(SerialDescriptorTest, TakesApartEveryFormThePortTableCanProduce) {
  const GoodDescriptor cases[] = {
      {"COM2:2400,N,8,1,CS,DS,CD", 2, 2400, 'N', 8, 1},
      {"COM1:19200,E,7,1,CS,DS,CD", 1, 19200, 'E', 7, 1},
      {"Com3:9600", 3, 9600, 'N', 8, 1},
      {"Com4:33600", 4, 33600, 'N', 8, 1},
      {"com4:300,o,7,2", 4, 300, 'O', 7, 2},
      {"COM1:115200,,,2,CS0,DS1000,CD0", 1, 115200, 'N', 8, 2},
      {"COM2:02400,N,8", 2, 2400, 'N', 8, 1},
  };
  for (const GoodDescriptor& c : cases) {
    SerialDescriptor d;
    ASSERT_TRUE(parseSerialDescriptor(c.text, &d).ok()) << c.text;
    EXPECT_EQ(d.port, c.port) << c.text;
    EXPECT_EQ(d.speed, c.speed) << c.text;
    EXPECT_EQ(d.parity, c.parity) << c.text;
    EXPECT_EQ(d.dataBits, c.dataBits) << c.text;
    EXPECT_EQ(d.stopBits, c.stopBits) << c.text;
  }
}

TEST(SerialDescriptorTest, RefusesUnknownPortsAndMalformedSettings) {
  const std::pair<const char*, int> cases[] = {
      {":2400,N,8,1,CS,DS,CD", fail::kBadFileName},
      {"COM5:2400", fail::kBadFileName},
      {"COM0:2400", fail::kBadFileName},
      {"COM1", fail::kBadFileName},
      {"COM1 :2400", fail::kBadFileName},
      {"COM2:abc,N,8,1,CS,DS,CD", fail::kBadFileMode},
      {"COM2:0", fail::kBadFileMode},
      {"COM2:-1", fail::kBadFileMode},
      {"COM2:", fail::kBadFileMode},
      {"COM2:2400 ,N,8,1,CS,DS,CD", fail::kBadFileMode},
      {"COM2: 2400", fail::kBadFileMode},
      {"COM2:99999999999", fail::kBadFileMode},
      {"COM2:2400,X,8,1", fail::kBadFileMode},
      {"COM2:2400,N,9,1", fail::kBadFileMode},
      {"COM2:2400,N,8,3", fail::kBadFileMode},
      {"COM2:2400,N,8,1,RTS", fail::kBadFileMode},
  };
  for (const auto& [text, code] : cases) {
    SerialDescriptor d;
    d.port = 9;
    EXPECT_EQ(parseSerialDescriptor(text, &d).code(), code) << text;
    EXPECT_EQ(d.port, 9) << text;
  }
}

TEST(SerialEnvironmentTest, KnowsWhenTheLineIsStandardInputAndOutput) {
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM3", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "/dev/ttyS0"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM5", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({})));
}

// --- A device line on a pseudo-terminal ------------------------------------

class PtyLineTest : public ::testing::Test {
 protected:
  PtyLineTest()
      : port_(makePosixSerialPort(envOf({{"CALLROLL_COM2", pty_.slave()}}))),
        line_(asSerialPort(*port_)),
        registers_(makePosixIoPorts(envOf({}), *port_)) {}

  void openLine(const std::string& descriptor = "COM2:2400,N,8,1,CS,DS,CD") {
    ASSERT_TRUE(line_.open(descriptor).ok()) << descriptor;
  }
  std::uint8_t reg(std::uint16_t address) {
    std::uint8_t value = 0x55;
    EXPECT_TRUE(registers_->read(address, &value).ok());
    return value;
  }

  Pty pty_;
  std::unique_ptr<PosixSerialPort> port_;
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
  ASSERT_TRUE(line_.write("Z").ok());  // marks the end: nothing may come between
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

TEST(PosixSerialPortTest, MissingDeviceIsUnavailable) {
  auto port =
      makePosixSerialPort(envOf({{"CALLROLL_COM1", "/nonexistent/ttyS9"}}));
  EXPECT_EQ(asSerialPort(*port).open("COM1:2400").code(),
            fail::kDeviceUnavailable);
}

TEST(PosixSerialPortTest, OpeningTheLineIgnoresHangUpAndBrokenPipeSignals) {
  Pty pty;
  auto port = makePosixSerialPort(envOf({{"CALLROLL_COM1", pty.slave()}}));
  ASSERT_TRUE(asSerialPort(*port).open("COM1:2400").ok());
  for (int signal : {SIGHUP, SIGPIPE}) {
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
  }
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
        auto port = makePosixSerialPort(envOf({{"CALLROLL_COM1", "stdio"}}));
        SerialPort& line = asSerialPort(*port);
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
        if (after.c_lflag != before.c_lflag || after.c_oflag != before.c_oflag ||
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
        auto port = makePosixSerialPort(envOf({{"CALLROLL_COM2", "stdio"}}));
        auto registers = makePosixIoPorts(envOf({}), *port);
        SerialPort& line = asSerialPort(*port);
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

// --- Simulated registers ---------------------------------------------------

TEST(RegisterFileTest, RegisterIsTheByteAtItsAddress) {
  TempPath file;
  auto port = makePosixSerialPort(envOf({}));
  auto registers =
      makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + file.path()}}),
                       *port);
  std::uint8_t value = 0x55;
  ASSERT_TRUE(registers->read(766, &value).ok());  // no file yet
  EXPECT_EQ(value, 0);

  std::string bytes(767, '\0');
  bytes[764] = 0x0A;
  bytes[766] = static_cast<char>(0xB0);
  file.set(bytes);
  ASSERT_TRUE(registers->read(766, &value).ok());
  EXPECT_EQ(value, 0xB0);
  ASSERT_TRUE(registers->read(1022, &value).ok());  // past the end
  EXPECT_EQ(value, 0);

  ASSERT_TRUE(registers->write(764, 0x0B).ok());
  bytes[764] = 0x0B;
  EXPECT_EQ(file.contents(), bytes);

  bytes[766] = 0x30;  // the carrier drops
  file.set(bytes);
  ASSERT_TRUE(registers->read(766, &value).ok());
  EXPECT_EQ(value, 0x30);

  ASSERT_TRUE(registers->write(1020, 0x01).ok());  // extends the file
  bytes.resize(1021, '\0');
  bytes[1020] = 0x01;
  EXPECT_EQ(file.contents(), bytes);
}

TEST(RegisterFileTest, AnUnknownRegisterSourceFailsEveryAccess) {
  auto port = makePosixSerialPort(envOf({}));
  auto registers =
      makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "uart"}}), *port);
  std::uint8_t value = 0;
  EXPECT_EQ(registers->read(766, &value).code(), fail::kDeviceUnavailable);
  EXPECT_EQ(registers->write(764, 1).code(), fail::kDeviceUnavailable);
}

}  // namespace
}  // namespace callroll
