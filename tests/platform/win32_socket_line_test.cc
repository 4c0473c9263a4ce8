#include "platform/win32_socket_line.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/case_name.h"
#include "platform/env_map.h"
#include "platform/telnet.h"
#include "platform/win32_io_ports.h"
#include "platform/win32_serial.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;
using namespace telnet;

std::string cmd(char verb, char option) { return {kIac, verb, option}; }

const std::string kOffers = cmd(kWill, kEcho) + cmd(kWill, kSuppressGoAhead) +
                            cmd(kWill, kBinary) + cmd(kDo, kBinary);
const char kTtype = 24;
const char* const kDescriptor = "COM1:38400,N,8,1,CS,DS,CD";

long long nowMs() { return static_cast<long long>(::GetTickCount64()); }

std::string socketDevice(SOCKET socket) {
  return "socket:" + std::to_string(static_cast<unsigned long long>(socket));
}

// A TCP connection over the loopback interface: the door's end, inheritable
// as a board leaves it, and the client's end, which the test plays as the
// caller's telnet client.
class WinsockLoopback {
 public:
  WinsockLoopback() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    EXPECT_TRUE(started_) << "no Winsock";
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener: " << ::WSAGetLastError();
      if (listener != INVALID_SOCKET) ::closesocket(listener);
      return;
    }
    client_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (client_ == INVALID_SOCKET ||
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ADD_FAILURE() << "no loopback connection: " << ::WSAGetLastError();
    }
    door_ = ::accept(listener, nullptr, nullptr);
    EXPECT_NE(door_, INVALID_SOCKET);
    ::closesocket(listener);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(door_), HANDLE_FLAG_INHERIT,
                           HANDLE_FLAG_INHERIT);
  }
  ~WinsockLoopback() {
    hangUp();
    if (door_ != INVALID_SOCKET) ::closesocket(door_);
    if (started_) ::WSACleanup();
  }
  WinsockLoopback(const WinsockLoopback&) = delete;
  WinsockLoopback& operator=(const WinsockLoopback&) = delete;

  SOCKET door() const { return door_; }

  // The client sends.
  void send(std::string_view bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), static_cast<int>(bytes.size()), 0),
              static_cast<int>(bytes.size()));
  }
  // Up to `count` bytes that reached the client; fewer only when nothing
  // more comes within a few seconds (a guard against hanging, not a timing).
  std::string receive(std::size_t count) {
    std::string got;
    while (got.size() < count && readable(5000)) {
      char buffer[256];
      int n = ::recv(client_, buffer,
                     static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What reached the client within `ms` milliseconds (a short wait that
  // proves nothing came).
  std::string receiveWithin(int ms) {
    std::string got;
    while (readable(ms)) {
      char buffer[256];
      int n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Whether the client's end has input, or the end of the connection,
  // within `ms` milliseconds.
  bool readable(int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(client_, &set);
    timeval limit = {ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &limit) > 0;
  }
  // The client hangs up: closes its end, or resets the connection.
  void hangUp(bool reset = false) {
    if (client_ == INVALID_SOCKET) return;
    if (reset) {
      linger abort = {1, 0};
      ::setsockopt(client_, SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort), sizeof abort);
    }
    ::closesocket(client_);
    client_ = INVALID_SOCKET;
  }

 private:
  bool started_ = false;
  SOCKET door_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
};

// The serial port with COM1 on the door's end of a loopback connection.
class Win32SocketLineTest : public ::testing::Test {
 protected:
  Win32SocketLineTest()
      : port_(std::make_unique<Win32SerialPort>(
            envOf({{"CALLROLL_COM1", socketDevice(tcp_.door())}}))),
        registers_(makeWin32IoPorts(envOf({}), *port_)) {}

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

  WinsockLoopback tcp_;
  std::unique_ptr<Win32SerialPort> port_;
  std::unique_ptr<IoPorts> registers_;
};

TEST_F(Win32SocketLineTest, FirstOpenSendsTheTelnetOffersAndReopeningSendsNothing) {
  openLine();
  EXPECT_EQ(tcp_.receive(kOffers.size()), kOffers);
  ASSERT_TRUE(line().close().ok());
  openLine();
  ASSERT_TRUE(line().write("\r").ok());
  EXPECT_EQ(tcp_.receive(1), "\r");
}

TEST_F(Win32SocketLineTest, SendsBytesUnchangedButByte255Doubled) {
  openAndNegotiate();
  const std::string bytes("A\rB\n\r\x00\x1b[2J\xff\xb3\xff", 13);
  ASSERT_TRUE(line().write(bytes).ok());
  ASSERT_TRUE(line().write("Z").ok());
  const std::string sent("A\rB\n\r\x00\x1b[2J\xff\xff\xb3\xff\xffZ", 16);
  EXPECT_EQ(tcp_.receive(sent.size()), sent);
}

TEST_F(Win32SocketLineTest, SendsALongWriteWholeAndInOrder) {
  openAndNegotiate();
  std::string page;
  for (int i = 0; i < 20000; ++i) page += static_cast<char>('0' + i % 10);
  ASSERT_TRUE(line().write(page).ok());
  EXPECT_EQ(tcp_.receive(page.size()), page);
}

TEST_F(Win32SocketLineTest, AnswersTheClientsNegotiationOnceAndTakesNoKeyFromIt) {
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

TEST_F(Win32SocketLineTest, EnterAsCrAsCrLfAndAsCrNulIsOneKeyEach) {
  openAndNegotiate();
  tcp_.send(std::string("\r\r\n\r\0", 5) + cmd(kWill, kTtype) + "c" +
            std::string{kIac, kNop} + std::string{kIac, kIac} + "\r" +
            std::string{kIac, kNop} + "\n");
  EXPECT_EQ(keys(), "\r\r\rc\xff\r");
}

TEST_F(Win32SocketLineTest, LfThatArrivesShortlyAfterTheCrIsPartOfIt) {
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

TEST_F(Win32SocketLineTest, PeerCloseIsSeenAtOnceAndDropsLaterWrites) {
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

TEST_F(Win32SocketLineTest, PeerResetIsAHangUp) {
  openAndNegotiate();
  tcp_.hangUp(/*reset=*/true);
  EXPECT_LT(msUntilHungUp(), 1000);
  EXPECT_EQ(reg(0x3FE), 0);
  EXPECT_TRUE(line().write("x").ok());
}

TEST_F(Win32SocketLineTest, StatusRegisterSeesTheCloseWithoutARead) {
  openAndNegotiate();
  tcp_.hangUp();
  long long start = nowMs();
  while (reg(0x2FE) != 0 && nowMs() - start < 5000) ::Sleep(5);
  EXPECT_EQ(reg(0x2FE), 0);
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(line().readChar(1000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TEST_F(Win32SocketLineTest, KeysSentBeforeTheCloseAreStillRead) {
  openAndNegotiate();
  tcp_.send("s");
  tcp_.hangUp();
  char ch = 0;
  ReadResult result;
  ASSERT_TRUE(line().readChar(1000, &ch, &result).ok());
  ASSERT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, 's');
  ASSERT_TRUE(line().readChar(1000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_EQ(reg(0x2FE), 0);
}

TEST_F(Win32SocketLineTest, ClosingTheLineKeepsTheConnection) {
  openAndNegotiate();
  ASSERT_TRUE(line().close().ok());
  EXPECT_EQ(reg(0x3FE), 0);  // no line open
  EXPECT_EQ(tcp_.receiveWithin(100), "");
  EXPECT_FALSE(tcp_.readable(0)) << "the client saw the connection end";
  openLine();
  EXPECT_EQ(reg(0x3FE), 0xB0);
  ASSERT_TRUE(line().write("x").ok());
  EXPECT_EQ(tcp_.receive(1), "x");
}

TEST_F(Win32SocketLineTest, DestroyingThePortLeavesTheBoardsSocketOpen) {
  openAndNegotiate();
  ASSERT_TRUE(line().close().ok());
  openLine();
  registers_.reset();
  port_.reset();
  int type = 0;
  int length = sizeof type;
  ASSERT_EQ(::getsockopt(tcp_.door(), SOL_SOCKET, SO_TYPE,
                         reinterpret_cast<char*>(&type), &length), 0);
  EXPECT_EQ(type, SOCK_STREAM);
  // Neither shut down nor closed: the board carries on with its caller.
  ASSERT_EQ(::send(tcp_.door(), "board", 5, 0), 5);
  EXPECT_EQ(tcp_.receive(5), "board");
  tcp_.send("k");
  char ch = 0;
  ASSERT_EQ(::recv(tcp_.door(), &ch, 1, 0), 1);
  EXPECT_EQ(ch, 'k');
}

TEST_F(Win32SocketLineTest, TheDoorsHandleIsNotInheritedByTheCommandsItStarts) {
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(tcp_.door()), &flags));
  ASSERT_EQ(flags & HANDLE_FLAG_INHERIT, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  openAndNegotiate();
  ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(tcp_.door()), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST_F(Win32SocketLineTest, ModemControlOfASocketIsUnknownAndWritesDoNothing) {
  EXPECT_EQ(reg(0x3FE), 0);
  openAndNegotiate();
  EXPECT_TRUE(registers_->write(0x3FC, 0x01).ok());
  EXPECT_EQ(reg(0x3FC), 0x03);
  ASSERT_TRUE(line().close().ok());
  EXPECT_EQ(reg(0x3FC), 0x03);
  EXPECT_TRUE(registers_->write(0x3FC, 0x0B).ok());
  EXPECT_EQ(tcp_.receiveWithin(100), "");
}

TEST_F(Win32SocketLineTest, OpenFailsWhileOpenAndUseFailsWhileClosed) {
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
  std::string value;  // of CALLROLL_COM2; PIPE and DATAGRAM are made here
  int code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Win32SocketRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Win32SocketRefusalTest, OpenFailsWithoutAConnectedStreamSocket) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  HANDLE pipeRead = INVALID_HANDLE_VALUE, pipeWrite = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  SOCKET datagram = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(datagram, INVALID_SOCKET);
  std::string value = GetParam().value;
  if (value == "PIPE")
    value = "socket:" + std::to_string(reinterpret_cast<std::uintptr_t>(pipeRead));
  if (value == "DATAGRAM") value = socketDevice(datagram);
  Win32SerialPort port(envOf({{"CALLROLL_COM2", value}}));
  EXPECT_EQ(port.open("COM2:2400").code(), GetParam().code);
  EXPECT_FALSE(port.isOpen());
  ::CloseHandle(pipeRead);
  ::CloseHandle(pipeWrite);
  ::closesocket(datagram);
  ::WSACleanup();
}

INSTANTIATE_TEST_SUITE_P(
    SocketLine, Win32SocketRefusalTest,
    ::testing::Values(
        RefusalCase{"HandleNotOpen", "socket:987652", fail::kDeviceUnavailable},
        RefusalCase{"HandleOfAPipe", "PIPE", fail::kBadFileMode},
        RefusalCase{"DatagramSocket", "DATAGRAM", fail::kBadFileMode},
        RefusalCase{"NoNumber", "socket:", fail::kBadFileName},
        RefusalCase{"NotANumber", "socket:4x", fail::kBadFileName},
        RefusalCase{"NegativeNumber", "socket:-3", fail::kBadFileName},
        RefusalCase{"NumberTooLarge", "socket:99999999999", fail::kBadFileName}),
    CaseName());

}  // namespace
}  // namespace callroll
