#include "platform/posix_socket_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/case_name.h"
#include "platform/env_map.h"
#include "platform/posix_io_ports.h"
#include "platform/posix_loopback.h"
#include "platform/posix_serial.h"
#include "platform/telnet.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;
using namespace telnet;

std::string cmd(char verb, char option) { return {kIac, verb, option}; }

const std::string kOffers = cmd(kWill, kEcho) + cmd(kWill, kSuppressGoAhead) +
                            cmd(kWill, kBinary) + cmd(kDo, kBinary);
const char kTtype = 24;
const char* const kDescriptor = "COM1:38400,N,8,1,CS,DS,CD";

long long nowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The serial port with COM1 on the door's end of a loopback connection.
class SocketLineTest : public ::testing::Test {
 protected:
  SocketLineTest()
      : port_(std::make_unique<PosixSerialPort>(envOf(
            {{"CALLROLL_COM1", "socket:" + std::to_string(tcp_.door())}}))),
        registers_(makePosixIoPorts(envOf({}), *port_)) {}

  SerialPort& line() { return *port_; }
  void openLine() { ASSERT_TRUE(line().open(kDescriptor).ok()); }
  // Opens the line and takes the offers off the client's side.
  void openAndNegotiate() {
    openLine();
    ASSERT_EQ(tcp_.receive(kOffers.size()), kOffers);
  }
  std::uint8_t reg(std::uint16_t address) {
    std::uint8_t value = 0x55;
    EXPECT_TRUE(registers_->read(address, &value).ok());
    return value;
  }
  // The keys read until a wait of a second brings none.
  std::string keys() {
    std::string out;
    for (;;) {
      char ch = 0;
      ReadResult result = ReadResult::kHungUp;
      EXPECT_TRUE(line().readChar(1000, &ch, &result).ok());
      if (result != ReadResult::kChar) return out;
      out += ch;
    }
  }
  // Reads until the line reports the hang-up; the milliseconds it took.
  long long msUntilHungUp() {
    long long start = nowMs();
    for (int i = 0; i < 200; ++i) {
      char ch = 0;
      ReadResult result = ReadResult::kChar;
      EXPECT_TRUE(line().readChar(50, &ch, &result).ok());
      if (result == ReadResult::kHungUp) return nowMs() - start;
    }
    ADD_FAILURE() << "no hang-up";
    return nowMs() - start;
  }

  LoopbackConnection tcp_;
  std::unique_ptr<PosixSerialPort> port_;
  std::unique_ptr<IoPorts> registers_;
};

TEST_F(SocketLineTest, FirstOpenSendsTheTelnetOffersAndReopeningSendsNothing) {
  openLine();
  EXPECT_EQ(tcp_.receive(kOffers.size()), kOffers);
  ASSERT_TRUE(line().close().ok());
  openLine();
  ASSERT_TRUE(line().write("\r").ok());
  EXPECT_EQ(tcp_.receive(1), "\r");
}

TEST_F(SocketLineTest, SendsBytesUnchangedButByte255Doubled) {
  openAndNegotiate();
  const std::string bytes("A\rB\n\r\x00\x1b[2J\xff\xb3\xff", 13);
  ASSERT_TRUE(line().write(bytes).ok());
  ASSERT_TRUE(line().write("Z").ok());
  const std::string sent("A\rB\n\r\x00\x1b[2J\xff\xff\xb3\xff\xffZ", 16);
  EXPECT_EQ(tcp_.receive(sent.size()), sent);
}

TEST_F(SocketLineTest, AnswersTheClientsNegotiationOnceAndTakesNoKeyFromIt) {
  openAndNegotiate();
  // What a client sends on connect, agreeing to the offers and offering
  // options of its own.
  tcp_.send(cmd(kWill, kTtype) + cmd(kDo, kEcho) + cmd(kDo, kSuppressGoAhead) +
            cmd(kDo, kBinary) + cmd(kWill, kBinary) + cmd(kWill, kTtype) +
            std::string{kIac, kSb, kTtype, 0} + "ANSI" +
            std::string{kIac, kSe} + "s");
  EXPECT_EQ(keys(), "s");
  EXPECT_EQ(tcp_.receiveWithin(200), cmd(kDont, kTtype));
}

TEST_F(SocketLineTest, EnterAsCrAsCrLfAndAsCrNulIsOneKeyEach) {
  openAndNegotiate();
  tcp_.send(std::string("\r\r\n\r\0", 5) + cmd(kWill, kTtype) + "c" +
            std::string{kIac, kNop} + std::string{kIac, kIac} + "\r" +
            std::string{kIac, kNop} + "\n");
  EXPECT_EQ(keys(), "\r\r\rc\xff\r");
}

TEST_F(SocketLineTest, LfThatArrivesShortlyAfterTheCrIsPartOfIt) {
  openAndNegotiate();
  tcp_.send("\r");
  // The LF comes in a read of its own, while the line holds the CR.
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tcp_.send("\n");
  });
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(line().readChar(5000, &ch, &result).ok());
  late.join();
  ASSERT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, '\r');
  tcp_.send("x");
  EXPECT_EQ(keys(), "x");
}

TEST_F(SocketLineTest, PeerCloseIsSeenAtOnceAndDropsLaterWrites) {
  openAndNegotiate();
  EXPECT_EQ(reg(0x3FE), 0xB0);
  EXPECT_EQ(reg(0x3FC), 0x03);
  tcp_.hangUp();
  EXPECT_LT(msUntilHungUp(), 1000);  // generous: the close wakes the wait
  EXPECT_EQ(reg(0x3FE), 0);
  EXPECT_TRUE(line().write(" \r\n\r\r").ok());
  char ch = 0;
  ReadResult result = ReadResult::kChar;
  ASSERT_TRUE(line().readChar(0, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TEST_F(SocketLineTest, PeerResetIsAHangUp) {
  openAndNegotiate();
  tcp_.hangUp(/*reset=*/true);
  EXPECT_LT(msUntilHungUp(), 1000);
  EXPECT_EQ(reg(0x3FE), 0);
  EXPECT_TRUE(line().write("x").ok());
}

TEST_F(SocketLineTest, StatusRegisterSeesTheCloseWithoutARead) {
  openAndNegotiate();
  tcp_.send("s");
  tcp_.hangUp();
  long long start = nowMs();
  while (reg(0x2FE) != 0 && nowMs() - start < 5000) ::poll(nullptr, 0, 5);
  EXPECT_EQ(reg(0x2FE), 0);
  // The key sent before the close is still read, then the hang-up.
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(line().readChar(1000, &ch, &result).ok());
  ASSERT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, 's');
  ASSERT_TRUE(line().readChar(1000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TEST_F(SocketLineTest, ClosingTheLineKeepsTheConnection) {
  openAndNegotiate();
  ASSERT_TRUE(line().close().ok());
  EXPECT_EQ(reg(0x3FE), 0);  // no line open
  EXPECT_EQ(tcp_.receiveWithin(100), "");
  struct pollfd pfd = {tcp_.client(), POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "the client saw the connection end";
  openLine();
  EXPECT_EQ(reg(0x3FE), 0xB0);
  ASSERT_TRUE(line().write("x").ok());
  EXPECT_EQ(tcp_.receive(1), "x");
}

TEST_F(SocketLineTest, DestroyingThePortLeavesTheBoardsDescriptorOpen) {
  openAndNegotiate();
  ASSERT_TRUE(line().close().ok());
  openLine();
  registers_.reset();
  port_.reset();
  struct stat st = {};
  ASSERT_EQ(::fstat(tcp_.door(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Neither shut down nor closed: the board carries on with its caller.
  ASSERT_EQ(::send(tcp_.door(), "board", 5, 0), 5);
  EXPECT_EQ(tcp_.receive(5), "board");
  tcp_.send("k");
  char ch = 0;
  ASSERT_EQ(::recv(tcp_.door(), &ch, 1, 0), 1);
  EXPECT_EQ(ch, 'k');
}

TEST_F(SocketLineTest, ModemControlOfASocketIsUnknownAndWritesDoNothing) {
  EXPECT_EQ(reg(0x3FE), 0);
  openAndNegotiate();
  EXPECT_TRUE(registers_->write(0x3FC, 0x03).ok());
  ASSERT_TRUE(line().close().ok());
  EXPECT_EQ(reg(0x3FC), 0x03);
  EXPECT_TRUE(registers_->write(0x3FC, 0x0B).ok());
  EXPECT_EQ(tcp_.receiveWithin(100), "");
}

TEST_F(SocketLineTest, OpenFailsWhileOpenAndUseFailsWhileClosed) {
  char ch;
  ReadResult result;
  EXPECT_EQ(line().write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(line().readChar(0, &ch, &result).code(), fail::kBadFileNumber);
  openAndNegotiate();
  EXPECT_EQ(line().open(kDescriptor).code(), fail::kFileAlreadyOpen);
  ASSERT_TRUE(line().close().ok());
  EXPECT_EQ(line().write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(tcp_.receiveWithin(100), "");
}

struct RefusalCase {
  const char* name;
  std::string value;  // of CALLROLL_COM2; "PIPE" for the read end of a pipe
  int code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SocketRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SocketRefusalTest, OpenFailsWithoutAConnectedStreamSocket) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int datagram = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(datagram, 0);
  std::string value = GetParam().value;
  if (value == "PIPE") value = "socket:" + std::to_string(pipeEnds[0]);
  if (value == "DATAGRAM") value = "socket:" + std::to_string(datagram);
  PosixSerialPort port(envOf({{"CALLROLL_COM2", value}}));
  EXPECT_EQ(port.open("COM2:2400").code(), GetParam().code);
  EXPECT_FALSE(port.isOpen());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ::close(datagram);
}

INSTANTIATE_TEST_SUITE_P(
    SocketLine, SocketRefusalTest,
    ::testing::Values(
        RefusalCase{"DescriptorNotOpen", "socket:987654", fail::kDeviceUnavailable},
        RefusalCase{"DescriptorOfAPipe", "PIPE", fail::kBadFileMode},
        RefusalCase{"DatagramSocket", "DATAGRAM", fail::kBadFileMode},
        RefusalCase{"NoNumber", "socket:", fail::kBadFileName},
        RefusalCase{"NotANumber", "socket:4x", fail::kBadFileName},
        RefusalCase{"NegativeNumber", "socket:-3", fail::kBadFileName},
        RefusalCase{"NumberTooLarge", "socket:99999999999", fail::kBadFileName}),
    CaseName());

}  // namespace
}  // namespace callroll
