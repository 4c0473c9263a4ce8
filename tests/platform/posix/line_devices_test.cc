#include "platform/posix/line_devices.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/env_map.h"
#include "support/case_name.h"

namespace callroll {
namespace {

TEST(LineDevicesTest, KnowsWhenTheLineIsStandardInputAndOutput) {
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM3", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "/dev/ttyS0"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM5", "stdio"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({})));
}

struct DeviceCase {
  const char* name;
  std::map<std::string, std::string> env;
  int port;
  const char* device;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class LineDeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(LineDeviceTest, MapsThePortToItsVariableOrItsSerialDevice) {
  const DeviceCase& c = GetParam();
  EXPECT_EQ(lineDevice(envOf(c.env), c.port), c.device);
}

INSTANTIATE_TEST_SUITE_P(
    LineDevicesTest, LineDeviceTest,
    ::testing::Values(
        DeviceCase{"FirstPortByDefault", {}, 1, "/dev/ttyS0"},
        DeviceCase{"FourthPortByDefault", {}, 4, "/dev/ttyS3"},
        DeviceCase{"EmptyVariableMeansTheDefault", {{"CALLROLL_COM2", ""}}, 2,
                   "/dev/ttyS1"},
        DeviceCase{"VariableNamesTheDevice", {{"CALLROLL_COM3", "/dev/pts/7"}},
                   3, "/dev/pts/7"},
        DeviceCase{"OtherPortsVariableIsNotRead",
                   {{"CALLROLL_COM1", "/dev/pts/7"}}, 2, "/dev/ttyS1"},
        DeviceCase{"StandardInputAndOutput", {{"CALLROLL_COM4", "stdio"}}, 4,
                   "stdio"}),
    CaseName());

struct SocketCase {
  const char* name;
  const char* device;
  std::optional<int> socket;
};

void PrintTo(const SocketCase& c, std::ostream* os) { *os << c.name; }

class LineSocketTest : public ::testing::TestWithParam<SocketCase> {};

TEST_P(LineSocketTest, ReadsTheDescriptorOfASocketValue) {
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

TEST(LineDevicesTest, SocketValueIsTheDevice) {
  EXPECT_EQ(lineDevice(envOf({{"CALLROLL_COM1", "socket:7"}}), 1), "socket:7");
}

TEST(LineDevicesTest, SocketOnStandardInputOrOutputKeepsTheConsoleAway) {
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:0"}})));
  EXPECT_TRUE(lineUsesStdio(envOf({{"CALLROLL_COM2", "socket:1"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:2"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:10"}})));
  EXPECT_FALSE(lineUsesStdio(envOf({{"CALLROLL_COM1", "socket:x"}})));
}

}  // namespace
}  // namespace callroll
