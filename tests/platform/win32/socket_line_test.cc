#include "platform/win32/socket_line.h"

// Winsock's header must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/env_map.h"
#include "platform/socket_line_cases.h"
#include "platform/win32/io_ports.h"
#include "platform/win32/serial.h"
#include "platform/win32/waits.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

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
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                      &length) != 0) {
      ADD_FAILURE() << "no loopback listener: " << ::WSAGetLastError();
      if (listener != INVALID_SOCKET) ::closesocket(listener);
      return;
    }
    client_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (client_ == INVALID_SOCKET ||
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), length) !=
            0) {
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
    while (got.size() < count && clientReadable(5000)) {
      char buffer[256];
      int n = ::recv(
          client_, buffer,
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
    while (clientReadable(ms)) {
      char buffer[256];
      int n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Whether the client's end has input, or the end of the connection,
  // within `ms` milliseconds.
  bool clientReadable(int ms) {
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

// The socket line on Windows: the SOCKET of a loopback connection.
struct Win32Side {
  static constexpr const char* kName = "Winsock";
  using Port = Win32SerialPort;
  using Connection = WinsockLoopback;
  static std::unique_ptr<IoPorts> registers(Port& port) {
    return makeWin32IoPorts(envOf({}), port);
  }
  static std::string device(const Connection& tcp) {
    return socketDevice(tcp.door());
  }
  static long long nowMs() {
    return static_cast<long long>(::GetTickCount64());
  }
  static void pauseMs(int ms) { ::Sleep(static_cast<DWORD>(ms)); }
  static bool doorInheritable(const Connection& tcp) {
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(tcp.door()),
                                  &flags) &&
           (flags & HANDLE_FLAG_INHERIT);
  }
  static bool doorIsStreamSocket(const Connection& tcp) {
    int type = 0;
    int length = sizeof type;
    return ::getsockopt(tcp.door(), SOL_SOCKET, SO_TYPE,
                        reinterpret_cast<char*>(&type), &length) == 0 &&
           type == SOCK_STREAM;
  }
  static bool doorSend(const Connection& tcp, const std::string& bytes) {
    return ::send(tcp.door(), bytes.data(), static_cast<int>(bytes.size()),
                  0) == static_cast<int>(bytes.size());
  }
  static int doorReceiveByte(const Connection& tcp) {
    unsigned char ch = 0;
    return ::recv(tcp.door(), reinterpret_cast<char*>(&ch), 1, 0) == 1 ? ch
                                                                       : -1;
  }
};

}  // namespace

namespace socket_line_cases {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, SocketLineCases,
                               ::testing::Types<Win32Side>, SideName);
}  // namespace socket_line_cases

namespace {

class Win32SocketRefusalTest : public ::testing::TestWithParam<SocketRefusal> {
};

TEST_P(Win32SocketRefusalTest, OpenFailsWithoutAConnectedStreamSocket) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  HANDLE pipeRead = INVALID_HANDLE_VALUE, pipeWrite = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  SOCKET datagram = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(datagram, INVALID_SOCKET);
  std::string value = GetParam().value;
  if (value == "PIPE")
    value =
        "socket:" + std::to_string(reinterpret_cast<std::uintptr_t>(pipeRead));
  if (value == "DATAGRAM") value = socketDevice(datagram);
  Win32SerialPort port(envOf({{"CALLROLL_COM2", value}}));
  EXPECT_EQ(port.open("COM2:2400").code(), GetParam().code);
  EXPECT_FALSE(port.isOpen());
  ::CloseHandle(pipeRead);
  ::CloseHandle(pipeWrite);
  ::closesocket(datagram);
  ::WSACleanup();
}

INSTANTIATE_TEST_SUITE_P(SocketLine, Win32SocketRefusalTest,
                         ::testing::ValuesIn(socketRefusals("Handle",
                                                            "socket:987652")),
                         CaseName());

// A control event ends the socket line's waits as the caller's hang-up
// does, also while they are under way (a generous bound, not a timing).
class Win32SocketTerminationTest : public ::testing::Test {
 protected:
  static constexpr int kLongWaitMs = 10 * 60 * 1000;
  static constexpr long long kGenerousMs = 20000;

  void SetUp() override { setTerminationForTest(false); }
  void TearDown() override {
    if (event_.joinable()) event_.join();
    setTerminationForTest(false);
  }
  // Ctrl-C, from a thread of its own, once the test's wait is under way.
  void controlEventSoon() {
    event_ = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      onConsoleControl(CTRL_C_EVENT);
    });
  }

 private:
  std::thread event_;
};

TEST_F(Win32SocketTerminationTest, AReadUnderWayEndsAsAHangUpAtAControlEvent) {
  WinsockLoopback tcp;
  Win32SerialPort port(envOf({{"CALLROLL_COM1", socketDevice(tcp.door())}}));
  ASSERT_TRUE(port.open("COM1:2400").ok());
  ASSERT_EQ(port.modemStatus(), 0xB0);
  long long start = static_cast<long long>(::GetTickCount64());
  controlEventSoon();
  char ch = 0;
  ReadResult result = ReadResult::kChar;
  ASSERT_TRUE(port.readChar(kLongWaitMs, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_LT(static_cast<long long>(::GetTickCount64()) - start, kGenerousMs);
  EXPECT_EQ(port.modemStatus(), 0);
  // The caller's keys are not read any more, but the connection is the
  // board's: it stays up.
  tcp.send("k");
  ASSERT_TRUE(port.readChar(0, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
}

TEST_F(Win32SocketTerminationTest,
       AStalledWriteEndsAndDropsTheRestAtAControlEvent) {
  WinsockLoopback tcp;
  Win32SerialPort port(envOf({{"CALLROLL_COM1", socketDevice(tcp.door())}}));
  ASSERT_TRUE(port.open("COM1:2400").ok());
  long long start = static_cast<long long>(::GetTickCount64());
  controlEventSoon();
  // Far more than the socket buffers hold, and the client reads nothing.
  EXPECT_TRUE(port.write(std::string(64 << 20, 'x')).ok());
  EXPECT_LT(static_cast<long long>(::GetTickCount64()) - start, kGenerousMs);
  EXPECT_EQ(port.modemStatus(), 0);
}

}  // namespace
}  // namespace callroll
