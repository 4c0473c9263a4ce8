#include "platform/serial_descriptor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.h"

namespace callroll {
namespace {

struct GoodDescriptor {
  const char* name;
  const char* text;
  int port;
  unsigned long speed;
  char parity;
  int dataBits;
  int stopBits;
};

void PrintTo(const GoodDescriptor& c, std::ostream* os) { *os << c.name; }

class GoodDescriptorTest : public ::testing::TestWithParam<GoodDescriptor> {};

TEST_P(GoodDescriptorTest, TakesApartEveryFormThePortTableCanProduce) {
  const GoodDescriptor& c = GetParam();
  SerialDescriptor d;
  ASSERT_TRUE(parseSerialDescriptor(c.text, &d).ok()) << c.text;
  EXPECT_EQ(d.port, c.port) << c.text;
  EXPECT_EQ(d.speed, c.speed) << c.text;
  EXPECT_EQ(d.parity, c.parity) << c.text;
  EXPECT_EQ(d.dataBits, c.dataBits) << c.text;
  EXPECT_EQ(d.stopBits, c.stopBits) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    SerialDescriptorTest, GoodDescriptorTest,
    ::testing::Values(
        GoodDescriptor{"FullSettingsWithOptions", "COM2:2400,N,8,1,CS,DS,CD", 2,
                       2400, 'N', 8, 1},
        GoodDescriptor{"EvenParitySevenBits", "COM1:19200,E,7,1,CS,DS,CD", 1,
                       19200, 'E', 7, 1},
        GoodDescriptor{"SpeedAlone", "Com3:9600", 3, 9600, 'N', 8, 1},
        GoodDescriptor{"SpeedWithoutAStandardConstant", "Com4:33600", 4, 33600,
                       'N', 8, 1},
        GoodDescriptor{"LowerCaseNameAndParity", "com4:300,o,7,2", 4, 300, 'O',
                       7, 2},
        GoodDescriptor{"EmptyFieldsAndOptionsWithDigits",
                       "COM1:115200,,,2,CS0,DS1000,CD0", 1, 115200, 'N', 8, 2},
        GoodDescriptor{"SpeedWithLeadingZero", "COM2:02400,N,8", 2, 2400, 'N',
                       8, 1}),
    CaseName());

struct BadDescriptor {
  const char* name;
  const char* text;
  int code;
};

void PrintTo(const BadDescriptor& c, std::ostream* os) { *os << c.name; }

class BadDescriptorTest : public ::testing::TestWithParam<BadDescriptor> {};

TEST_P(BadDescriptorTest, RefusesUnknownPortsAndMalformedSettings) {
  const BadDescriptor& c = GetParam();
  SerialDescriptor d;
  d.port = 9;
  EXPECT_EQ(parseSerialDescriptor(c.text, &d).code(), c.code) << c.text;
  EXPECT_EQ(d.port, 9) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    SerialDescriptorTest, BadDescriptorTest,
    ::testing::Values(
        BadDescriptor{"NoPortName", ":2400,N,8,1,CS,DS,CD", fail::kBadFileName},
        BadDescriptor{"PortFive", "COM5:2400", fail::kBadFileName},
        BadDescriptor{"PortZero", "COM0:2400", fail::kBadFileName},
        BadDescriptor{"NoColon", "COM1", fail::kBadFileName},
        BadDescriptor{"BlankAfterPortName", "COM1 :2400", fail::kBadFileName},
        BadDescriptor{"SpeedOfLetters", "COM2:abc,N,8,1,CS,DS,CD",
                      fail::kBadFileMode},
        BadDescriptor{"SpeedZero", "COM2:0", fail::kBadFileMode},
        BadDescriptor{"NegativeSpeed", "COM2:-1", fail::kBadFileMode},
        BadDescriptor{"NoSpeed", "COM2:", fail::kBadFileMode},
        BadDescriptor{"SpeedWithTrailingBlank", "COM2:2400 ,N,8,1,CS,DS,CD",
                      fail::kBadFileMode},
        BadDescriptor{"SpeedWithLeadingBlank", "COM2: 2400",
                      fail::kBadFileMode},
        BadDescriptor{"SpeedOfElevenDigits", "COM2:99999999999",
                      fail::kBadFileMode},
        BadDescriptor{"UnknownParity", "COM2:2400,X,8,1", fail::kBadFileMode},
        BadDescriptor{"NineDataBits", "COM2:2400,N,9,1", fail::kBadFileMode},
        BadDescriptor{"ThreeStopBits", "COM2:2400,N,8,3", fail::kBadFileMode},
        BadDescriptor{"UnknownOption", "COM2:2400,N,8,1,RTS",
                      fail::kBadFileMode}),
    CaseName());

}  // namespace
}  // namespace callroll
