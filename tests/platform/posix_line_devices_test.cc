#include "platform/posix_line_devices.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/case_name.h"
#include "platform/env_map.h"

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

}  // namespace
}  // namespace callroll
