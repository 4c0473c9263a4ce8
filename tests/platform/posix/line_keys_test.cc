// The keys of the device and standard-input lines: one Enter is one key
// however the terminal sends it, and on standard input telnet commands make
// no key.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/byte_literal.h"
#include "platform/env_map.h"
#include "platform/posix/serial.h"
#include "support/posix/pty.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

// The keys read until the line hangs up or a wait of a second brings none.
std::string keysOf(SerialPort& line) {
  std::string out;
  for (;;) {
    char ch = 0;
    ReadResult result = ReadResult::kHungUp;
    if (!line.readChar(1000, &ch, &result).ok()) return out + "<failed>";
    if (result != ReadResult::kChar) return out;
    out += ch;
  }
}

TEST(DeviceLineKeysTest, EnterAsCrLfOrCrNulIsOneKey) {
  Pty pty;
  PosixSerialPort port(envOf({{"CALLROLL_COM2", pty.slave()}}));
  SerialPort& line = port;
  ASSERT_TRUE(line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
  pty.send("\r\ns\r\x00\n\r"_b);
  // The last CR's grace ends without a byte after it.
  EXPECT_EQ(keysOf(line), "\rs\r\n\r");
}

TEST(DeviceLineKeysTest, CursorKeyIsOneKey) {
  Pty pty;
  PosixSerialPort port(envOf({{"CALLROLL_COM2", pty.slave()}}));
  SerialPort& line = port;
  ASSERT_TRUE(line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
  pty.send("\x1b[Bs\x1b[6~\x1b");
  EXPECT_EQ(keysOf(line), "\x1bs\x1b\x1b");
}

TEST(DeviceLineKeysTest, TelnetBytesOnADeviceLineAreKeys) {
  Pty pty;
  PosixSerialPort port(envOf({{"CALLROLL_COM2", pty.slave()}}));
  SerialPort& line = port;
  ASSERT_TRUE(line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
  pty.send("\xff\xf1s");
  EXPECT_EQ(keysOf(line), "\xff\xf1s");
}

// Runs the line on "stdio" in a child whose standard input is a pipe that
// holds `input` and then ends; the child's exit status is 0 when it read
// `keys` and then the hang-up.
int stdioReads(const std::string& input, const std::string& keys) {
  int ends[2];
  if (::pipe(ends) != 0) return 98;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[1]);
    int null = ::open("/dev/null", O_WRONLY);
    if (::dup2(ends[0], 0) < 0 || ::dup2(null, 1) < 0) ::_exit(90);
    PosixSerialPort port(envOf({{"CALLROLL_COM1", "stdio"}}));
    SerialPort& line = port;
    if (!line.open("COM1:38400").ok()) ::_exit(91);
    ::_exit(keysOf(line) == keys ? 0 : 1);
  }
  ::close(ends[0]);
  bool sent = ::write(ends[1], input.data(), input.size()) ==
              static_cast<ssize_t>(input.size());
  ::close(ends[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!sent) return 97;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(StdioLineKeysTest, TelnetCommandsMakeNoKeyAndEnterIsOneKey) {
  EXPECT_EQ(stdioReads("\xff\xfb\x18\xff\xfd\x01"
                       "s"
                       "\xff\xfa\x18\x00"
                       "ANSI\xff\xf0"
                       "\r\n"
                       "c"
                       "\xff\xff"
                       "\r"
                       "\xff\xf1"
                       "\n"_b,
                       "s\rc\xff\r"),
            0);
}

}  // namespace
}  // namespace callroll
