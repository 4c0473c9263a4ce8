// The cases that every platform's socket line passes (socket_line.h), over a
// loopback TCP connection whose door end the serial port's COM1 names as
// "socket:N", with the test as the caller's telnet client. Each platform's
// test instantiates them with a Side of its own:
//
//   struct Side {
//     static constexpr const char* kName = ...;  // the cases' name
//     using Port = ...;        // the platform's SerialPort, built from an
//                              // EnvLookup
//     using Connection = ...;  // a loopback connection: door(),
//                              // send(bytes), receive(count),
//                              // receiveWithin(ms), clientReadable(ms),
//                              // hangUp(reset)
//     static std::unique_ptr<IoPorts> registers(Port&);
//     static std::string device(const Connection&);   // "socket:N"
//     static long long nowMs();                        // a monotonic clock
//     static void pauseMs(int ms);
//     // Whether a command the door starts would get the door's end.
//     static bool doorInheritable(const Connection&);
//     // The door's end, used by the test as the board uses it.
//     static bool doorIsStreamSocket(const Connection&);
//     static bool doorSend(const Connection&, const std::string& bytes);
//     static int doorReceiveByte(const Connection&);  // -1 when none
//   };
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env_map.h"
#include "platform/platform.h"
#include "platform/telnet.h"
#include "support/case_name.h"

namespace callroll {

// A value of CALLROLL_COM2 that a socket line refuses to open, and the code
// it fails with. "PIPE" stands for the read end of a pipe and "DATAGRAM" for
// a datagram socket, which each system's test makes and names.
struct SocketRefusal {
  std::string name;
  std::string value;
  int code;
};

inline void PrintTo(const SocketRefusal& c, std::ostream* os) { *os << c.name; }

// The refusals of every system: `handle` is what the system calls the
// number ("Descriptor", "Handle"), `notOpen` a socket: value that names
// nothing open there.
inline std::vector<SocketRefusal> socketRefusals(const std::string& handle,
                                                 const std::string& notOpen) {
  return {
      {handle + "NotOpen", notOpen, fail::kDeviceUnavailable},
      {handle + "OfAPipe", "PIPE", fail::kBadFileMode},
      {"DatagramSocket", "DATAGRAM", fail::kBadFileMode},
      {"NoNumber", "socket:", fail::kBadFileName},
      {"NotANumber", "socket:4x", fail::kBadFileName},
      {"NegativeNumber", "socket:-3", fail::kBadFileName},
      {"NumberTooLarge", "socket:99999999999", fail::kBadFileName},
  };
}

namespace socket_line_cases {

using ReadResult = SerialPort::ReadResult;
using namespace telnet;

inline std::string cmd(char verb, char option) { return {kIac, verb, option}; }

inline const std::string kOffers = cmd(kWill, kEcho) +
                                   cmd(kWill, kSuppressGoAhead) +
                                   cmd(kWill, kBinary) + cmd(kDo, kBinary);
inline constexpr char kTtype = 24;
inline constexpr const char* kDescriptor = "COM1:38400,N,8,1,CS,DS,CD";

template <typename Side>
class SocketLineCases : public ::testing::Test {
 protected:
  SocketLineCases()
      : port_(std::make_unique<typename Side::Port>(
            envOf({{"CALLROLL_COM1", Side::device(tcp_)}}))),
        registers_(Side::registers(*port_)) {}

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
    long long start = Side::nowMs();
    for (int i = 0; i < 200; ++i) {
      char ch = 0;
      ReadResult result = ReadResult::kChar;
      EXPECT_TRUE(line().readChar(50, &ch, &result).ok());
      if (result == ReadResult::kHungUp) return Side::nowMs() - start;
    }
    ADD_FAILURE() << "no hang-up";
    return Side::nowMs() - start;
  }

  typename Side::Connection tcp_;
  std::unique_ptr<typename Side::Port> port_;
  std::unique_ptr<IoPorts> registers_;
};

TYPED_TEST_SUITE_P(SocketLineCases);

TYPED_TEST_P(SocketLineCases,
             FirstOpenSendsTheTelnetOffersAndReopeningSendsNothing) {
  this->openLine();
  EXPECT_EQ(this->tcp_.receive(kOffers.size()), kOffers);
  ASSERT_TRUE(this->line().close().ok());
  this->openLine();
  ASSERT_TRUE(this->line().write("\r").ok());
  EXPECT_EQ(this->tcp_.receive(1), "\r");
}

TYPED_TEST_P(SocketLineCases, SendsBytesUnchangedButByte255Doubled) {
  this->openAndNegotiate();
  const std::string bytes("A\rB\n\r\x00\x1b[2J\xff\xb3\xff", 13);
  ASSERT_TRUE(this->line().write(bytes).ok());
  ASSERT_TRUE(this->line().write("Z").ok());
  const std::string sent("A\rB\n\r\x00\x1b[2J\xff\xff\xb3\xff\xffZ", 16);
  EXPECT_EQ(this->tcp_.receive(sent.size()), sent);
}

TYPED_TEST_P(SocketLineCases, SendsALongWriteWholeAndInOrder) {
  this->openAndNegotiate();
  std::string page;
  for (int i = 0; i < 20000; ++i) page += static_cast<char>('0' + i % 10);
  ASSERT_TRUE(this->line().write(page).ok());
  EXPECT_EQ(this->tcp_.receive(page.size()), page);
}

TYPED_TEST_P(SocketLineCases,
             AnswersTheClientsNegotiationOnceAndTakesNoKeyFromIt) {
  this->openAndNegotiate();
  // What a client sends on connect, agreeing to the offers and offering
  // options of its own.
  this->tcp_.send(cmd(kWill, kTtype) + cmd(kDo, kEcho) +
                  cmd(kDo, kSuppressGoAhead) + cmd(kDo, kBinary) +
                  cmd(kWill, kBinary) + cmd(kWill, kTtype) +
                  std::string{kIac, kSb, kTtype, 0} + "ANSI" +
                  std::string{kIac, kSe} + "s");
  EXPECT_EQ(this->keys(), "s");
  EXPECT_EQ(this->tcp_.receiveWithin(200), cmd(kDont, kTtype));
}

// A wait for a key can last minutes: the client is answered while it goes
// on, not only once the key has come.
TYPED_TEST_P(SocketLineCases, AnswersTheClientWhileTheWaitForAKeyGoesOn) {
  this->openAndNegotiate();
  std::string answer;
  std::thread client([this, &answer] {
    this->tcp_.send(cmd(kWill, kTtype));
    answer = this->tcp_.receiveWithin(1000);
    this->tcp_.send("k");
  });
  char ch = 0;
  ReadResult result = ReadResult::kTimeout;
  EXPECT_TRUE(this->line().readChar(5000, &ch, &result).ok());
  client.join();
  EXPECT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, 'k');
  EXPECT_EQ(answer, cmd(kDont, kTtype));
}

TYPED_TEST_P(SocketLineCases, EnterAsCrAsCrLfAndAsCrNulIsOneKeyEach) {
  this->openAndNegotiate();
  this->tcp_.send(std::string("\r\r\n\r\0", 5) + cmd(kWill, kTtype) + "c" +
                  std::string{kIac, kNop} + std::string{kIac, kIac} + "\r" +
                  std::string{kIac, kNop} + "\n");
  EXPECT_EQ(this->keys(), "\r\r\rc\xff\r");
}

TYPED_TEST_P(SocketLineCases, LfThatArrivesShortlyAfterTheCrIsPartOfIt) {
  this->openAndNegotiate();
  this->tcp_.send("\r");
  // The LF comes in a read of its own, while the line holds the CR.
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    this->tcp_.send("\n");
  });
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(this->line().readChar(5000, &ch, &result).ok());
  late.join();
  ASSERT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, '\r');
  this->tcp_.send("x");
  EXPECT_EQ(this->keys(), "x");
}

TYPED_TEST_P(SocketLineCases, PeerCloseIsSeenAtOnceAndDropsLaterWrites) {
  this->openAndNegotiate();
  EXPECT_EQ(this->reg(0x3FE), 0xB0);
  EXPECT_EQ(this->reg(0x3FC), 0x03);
  this->tcp_.hangUp();
  EXPECT_LT(this->msUntilHungUp(), 1000);  // generous: the close wakes the wait
  EXPECT_EQ(this->reg(0x3FE), 0);
  EXPECT_TRUE(this->line().write(" \r\n\r\r").ok());
  char ch = 0;
  ReadResult result = ReadResult::kChar;
  ASSERT_TRUE(this->line().readChar(0, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TYPED_TEST_P(SocketLineCases, PeerResetIsAHangUp) {
  this->openAndNegotiate();
  this->tcp_.hangUp(/*reset=*/true);
  EXPECT_LT(this->msUntilHungUp(), 1000);
  EXPECT_EQ(this->reg(0x3FE), 0);
  EXPECT_TRUE(this->line().write("x").ok());
}

TYPED_TEST_P(SocketLineCases, StatusRegisterSeesTheCloseWithoutARead) {
  this->openAndNegotiate();
  this->tcp_.hangUp();
  long long start = TypeParam::nowMs();
  while (this->reg(0x2FE) != 0 && TypeParam::nowMs() - start < 5000) {
    TypeParam::pauseMs(5);
  }
  EXPECT_EQ(this->reg(0x2FE), 0);
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(this->line().readChar(1000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TYPED_TEST_P(SocketLineCases, KeysSentBeforeTheCloseAreStillRead) {
  this->openAndNegotiate();
  this->tcp_.send("s");
  this->tcp_.hangUp();
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(this->line().readChar(1000, &ch, &result).ok());
  ASSERT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, 's');
  ASSERT_TRUE(this->line().readChar(1000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_EQ(this->reg(0x2FE), 0);
}

TYPED_TEST_P(SocketLineCases, ClosingTheLineKeepsTheConnection) {
  this->openAndNegotiate();
  ASSERT_TRUE(this->line().close().ok());
  EXPECT_EQ(this->reg(0x3FE), 0);  // no line open
  EXPECT_EQ(this->tcp_.receiveWithin(100), "");
  EXPECT_FALSE(this->tcp_.clientReadable(0))
      << "the client saw the connection end";
  this->openLine();
  EXPECT_EQ(this->reg(0x3FE), 0xB0);
  ASSERT_TRUE(this->line().write("x").ok());
  EXPECT_EQ(this->tcp_.receive(1), "x");
}

TYPED_TEST_P(SocketLineCases, DestroyingThePortLeavesTheBoardsSocketOpen) {
  this->openAndNegotiate();
  ASSERT_TRUE(this->line().close().ok());
  this->openLine();
  this->registers_.reset();
  this->port_.reset();
  EXPECT_TRUE(TypeParam::doorIsStreamSocket(this->tcp_));
  // Neither shut down nor closed: the board carries on with its caller.
  ASSERT_TRUE(TypeParam::doorSend(this->tcp_, "board"));
  EXPECT_EQ(this->tcp_.receive(5), "board");
  this->tcp_.send("k");
  EXPECT_EQ(TypeParam::doorReceiveByte(this->tcp_), 'k');
}

TYPED_TEST_P(SocketLineCases, TheDoorsCopyIsNotInheritedByTheCommandsItStarts) {
  ASSERT_TRUE(TypeParam::doorInheritable(this->tcp_));
  this->openAndNegotiate();
  EXPECT_FALSE(TypeParam::doorInheritable(this->tcp_));
}

TYPED_TEST_P(SocketLineCases,
             ModemControlOfASocketIsUnknownAndWritesDoNothing) {
  EXPECT_EQ(this->reg(0x3FE), 0);
  this->openAndNegotiate();
  EXPECT_TRUE(this->registers_->write(0x3FC, 0x01).ok());
  EXPECT_EQ(this->reg(0x3FC), 0x03);
  ASSERT_TRUE(this->line().close().ok());
  EXPECT_EQ(this->reg(0x3FC), 0x03);
  EXPECT_TRUE(this->registers_->write(0x3FC, 0x0B).ok());
  EXPECT_EQ(this->tcp_.receiveWithin(100), "");
}

TYPED_TEST_P(SocketLineCases, OpenFailsWhileOpenAndUseFailsWhileClosed) {
  char ch;
  ReadResult result;
  EXPECT_EQ(this->line().write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(this->line().readChar(0, &ch, &result).code(),
            fail::kBadFileNumber);
  this->openAndNegotiate();
  EXPECT_EQ(this->line().open(kDescriptor).code(), fail::kFileAlreadyOpen);
  ASSERT_TRUE(this->line().close().ok());
  EXPECT_EQ(this->line().write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(this->tcp_.receiveWithin(100), "");
}

REGISTER_TYPED_TEST_SUITE_P(
    SocketLineCases, FirstOpenSendsTheTelnetOffersAndReopeningSendsNothing,
    SendsBytesUnchangedButByte255Doubled, SendsALongWriteWholeAndInOrder,
    AnswersTheClientsNegotiationOnceAndTakesNoKeyFromIt,
    AnswersTheClientWhileTheWaitForAKeyGoesOn,
    EnterAsCrAsCrLfAndAsCrNulIsOneKeyEach,
    LfThatArrivesShortlyAfterTheCrIsPartOfIt,
    PeerCloseIsSeenAtOnceAndDropsLaterWrites, PeerResetIsAHangUp,
    StatusRegisterSeesTheCloseWithoutARead, KeysSentBeforeTheCloseAreStillRead,
    ClosingTheLineKeepsTheConnection,
    DestroyingThePortLeavesTheBoardsSocketOpen,
    TheDoorsCopyIsNotInheritedByTheCommandsItStarts,
    ModemControlOfASocketIsUnknownAndWritesDoNothing,
    OpenFailsWhileOpenAndUseFailsWhileClosed);

}  // namespace socket_line_cases
}  // namespace callroll
