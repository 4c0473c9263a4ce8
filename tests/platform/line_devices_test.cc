#include "platform/line_devices.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/env_map.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Kind = LineDevice::Kind;

TEST(LineDevicesTest, KnowsWhenTheLineIsStandardInputAndOutput) {
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM3", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "/dev/ttyS0"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "STDIO"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM5", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({})));
}

struct DeviceCase {
  const char* name;
  std::map<std::string, std::string> env;
  int port;
  Kind kind;
  const char* device;  // the name of a kSystem line
  int socket;          // the socket of a kSocket line
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class LineDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(LineDeviceTest, MapsThePortToTheLineItsVariableNames) {
  const DeviceCase& c = GetParam();
  LineDevice device = lineDevice(envOf(c.env), c.port);
  EXPECT_EQ(device.kind, c.kind);
  EXPECT_EQ(device.name, c.device);
  EXPECT_EQ(device.socket, c.socket);
}

INSTANTIATE_TEST_SUITE_P(
    LineDevicesTest, LineDeviceTest,
    ::testing::Values(
        DeviceCase{"UnsetMeansTheSystemsDevice", {}, 1, Kind::kSystem, "", -1},
        DeviceCase{"EmptyVariableMeansTheSystemsDevice",
                   {{"CALLROLL_COM2", ""}},
                   2,
                   Kind::kSystem,
                   "",
                   -1},
        DeviceCase{"VariableNamesTheDevice",
                   {{"CALLROLL_COM3", "/dev/pts/7"}},
                   3,
                   Kind::kSystem,
                   "/dev/pts/7",
                   -1},
        DeviceCase{"OtherPortsVariableIsNotRead",
                   {{"CALLROLL_COM1", "/dev/pts/7"}},
                   2,
                   Kind::kSystem,
                   "",
                   -1},
        DeviceCase{"StandardInputAndOutput",
                   {{"CALLROLL_COM4", "stdio"}},
                   4,
                   Kind::kStdio,
                   "",
                   -1},
        DeviceCase{"StandardInputAndOutputInCapitalsIsAName",
                   {{"CALLROLL_COM4", "STDIO"}},
                   4,
                   Kind::kSystem,
                   "STDIO",
                   -1},
        DeviceCase{
            "Socket", {{"CALLROLL_COM1", "socket:7"}}, 1, Kind::kSocket, "", 7},
        DeviceCase{"SocketValueNamingNoSocket",
                   {{"CALLROLL_COM1", "socket:x"}},
                   1,
                   Kind::kSocket,
                   "",
                   -1}),
    CaseName());

struct SocketCase {
  const char* name;
  const char* device;
  std::optional<int> socket;
};

void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.name; }

class LineSocketTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(LineSocketTest, ReadsTheNumberOfASocketValue) {
  EXPECT_EQ(lineSocket(GetParam().device), GetParam().socket);
}

INSTANTIATE_TEST_SUITE_P(
    LineDevicesTest, LineSocketTest,
    ::testing::Values(
        SocketCase{"Descriptor", "socket:5", 5},
        SocketCase{"DescriptorZero", "socket:0", 0},
        SocketCase{"LargestDescriptor", "socket:2147483647", 2147483647},
        SocketCase{"DescriptorTooLarge", "socket:2147483648", -1},
        SocketCase{"NoDescriptor", "socket:", -1},
        SocketCase{"BlankAfterTheDescriptor", "socket:5 ", -1},
        SocketCase{"SignedDescriptor", "socket:+5", -1},
        SocketCase{"DevicePath", "/dev/ttyS0", std::nullopt},
        SocketCase{"StandardInputAndOutput", "stdio", std::nullopt},
        SocketCase{"UpperCasePrefixIsAPath", "SOCKET:5", std::nullopt}),
    CaseName());

TEST(LineDevicesTest, SocketOnStandardInputOrOutputKeepsTheConsoleAway) {
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:0"}})));
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM2", "socket:1"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:2"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:10"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:x"}})));
}

TEST(LineDevicesTest, NamesTheSocketAsThePrefixAndItsNumber) {
  EXPECT_EQ(socketDevice(7), "socket:7");
  EXPECT_EQ(socketDevice(0), "socket:0");
}

TEST(LineDevicesTest, TheSocketsNameReadsBackAsTheSameSocket) {
  for (int socket : {0, 1, 7, 1234, INT_MAX}) {
    EXPECT_EQ(lineSocket(socketDevice(socket)), socket) << socket;
  }
}

}  // namespace
}  // namespace callroll
