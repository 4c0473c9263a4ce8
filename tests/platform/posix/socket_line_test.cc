/*
 * Runs the shared socket line cases against a real loopback connection, then adds checks of its
 * own. PosixSide is the adapter between the two: it turns the connection's door descriptor into a
 * "socket:<number>" device name and answers the cases' questions about that descriptor with system
 * calls. The later tests cover a close that overtakes unread keys, and values that open must
 * refuse.
 */
#include "platform/posix/socket_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/env_map.h"
#include "platform/posix/io_ports.h"
#include "platform/posix/serial.h"
#include "platform/socket_line_cases.h"
#include "support/case_name.h"
#include "support/clock.h"
#include "support/posix/loopback.h"

namespace callroll {
namespace {

using socket_line_cases::SocketLineCases;

using ReadResult = SerialPort::ReadResult;

// The socket line on POSIX: a descriptor of a loopback connection.
struct PosixSide {
  static constexpr const char* kName = "Descriptor";
  using Port = PosixSerialPort;
  using Connection = LoopbackConnection;
  static std::unique_ptr<IoPorts> registers(Port& port) {
    return makePosixIoPorts(envOf({}), port);
  }
  static std::string device(const Connection& tcp) {
    return "socket:" + std::to_string(tcp.door());
  }
  static long long nowMs() { return callroll::nowMs(); }
  static void pauseMs(int ms) { ::poll(nullptr, 0, ms); }
  // When fcntl fails it returns -1, which has the FD_CLOEXEC bit set, so a closed descriptor
  // counts as not inheritable.
  static bool doorInheritable(const Connection& tcp) {
    return (::fcntl(tcp.door(), F_GETFD) & FD_CLOEXEC) == 0;
  }
  static bool doorIsStreamSocket(const Connection& tcp) {
    struct stat st = {};
    return ::fstat(tcp.door(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  static bool doorSend(const Connection& tcp, const std::string& bytes) {
    return ::send(tcp.door(), bytes.data(), bytes.size(), 0) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The byte is held unsigned so that 0xFF comes back as 255 and cannot be mistaken for the -1 of
  // a failure or a close.
  static int doorReceiveByte(const Connection& tcp) {
    unsigned char ch = 0;
    return ::recv(tcp.door(), &ch, 1, 0) == 1 ? ch : -1;
  }
};

}  // namespace

namespace socket_line_cases {
// Instantiated in the suite's own namespace because the macro refers to names that the suite's
// registration generated there.
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, SocketLineCases,
                               ::testing::Types<PosixSide>, SideName);
}  // namespace socket_line_cases

namespace {

class PosixSocketLineTest : public SocketLineCases<PosixSide> {};

// POLLRDHUP tells a close apart from the keys that came before it.
TEST_F(PosixSocketLineTest,
       StatusRegisterSeesTheCloseBeforeTheKeysSentAheadOfIt) {
  openAndNegotiate();
  tcp_.send("s");
  tcp_.hangUp();
  // The close may take a moment to show, so the register is polled for up to five seconds. Nothing
  // reads the line meanwhile, so "s" is still waiting when the status drops to 0.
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

class SocketRefusalTest : public ::testing::TestWithParam<SocketRefusal> {};

TEST_P(SocketRefusalTest, OpenFailsWithoutAConnectedStreamSocket) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int datagram = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(datagram, 0);
  std::string value = GetParam().value;
  // Descriptor numbers are known only at run time, so these two words are replaced here: a pipe
  // end numbered 5 gives "socket:5". The pipe is open but no socket, and the other is a socket but
  // not a stream.
  if (value == "PIPE") value = "socket:" + std::to_string(pipeEnds[0]);
  if (value == "DATAGRAM") value = "socket:" + std::to_string(datagram);
  PosixSerialPort port(envOf({{"CALLROLL_COM2", value}}));
  EXPECT_EQ(port.open("COM2:2400").code(), GetParam().code);
  EXPECT_FALSE(port.isOpen());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ::close(datagram);
}

INSTANTIATE_TEST_SUITE_P(SocketLine, SocketRefusalTest,
                         ::testing::ValuesIn(socketRefusals("Descriptor",
                                                            "socket:987654")),
                         CaseName());

}  // namespace
}  // namespace callroll
