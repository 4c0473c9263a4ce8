#include "platform/register_ports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/env_map.h"

namespace callroll {
namespace {

using Env = std::map<std::string, std::string>;

// A line's modem registers in memory.
struct MemoryLine final : ModemRegisters {
  std::uint8_t status = 0xB0;
  std::uint8_t control = 0x03;

  std::uint8_t modemStatus() override { return status; }
  std::uint8_t modemControl() override { return control; }
  Status setModemControl(std::uint8_t value) override {
    control = value;
    return Status();
  }
};

// The registers of a line and a register file in memory.
struct MemoryPorts {
  explicit MemoryPorts(Env env)
      : ports(envOf(std::move(env)), modem,
              RegisterFile{[this](const std::string& path,
                                  std::uint16_t address, std::uint8_t* value) {
                             fileRead = path + "@" + std::to_string(address);
                             if (file.count(address)) *value = file[address];
                             return Status();
                           },
                           [this](const std::string& path,
                                  std::uint16_t address, std::uint8_t value) {
                             fileRead = path + "@" + std::to_string(address);
                             file[address] = value;
                             return Status();
                           }},
              [this] { return carrierOff; }) {}

  Status read(std::uint16_t address, std::uint8_t* value) {
    return ports.read(address, value);
  }
  Status write(std::uint16_t address, std::uint8_t value) {
    return ports.write(address, value);
  }

  MemoryLine modem;
  bool carrierOff = false;
  std::string fileRead;  // the path and address of the last file access
  std::map<std::uint16_t, std::uint8_t> file;
  RegisterPorts ports;
};

TEST(RegisterPortsTest, ByDefaultTheLineAnswersByTheOffsetInTheBlock) {
  MemoryPorts ports(Env{});
  std::uint8_t value = 0xFF;
  ASSERT_TRUE(ports.read(0x2FE, &value).ok());
  EXPECT_EQ(value, 0xB0);
  ASSERT_TRUE(ports.read(0x3FC, &value).ok());
  EXPECT_EQ(value, 0x03);
  ASSERT_TRUE(ports.read(0x3FD, &value).ok());
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(ports.write(0x3FC, 0x0B).ok());
  EXPECT_EQ(ports.modem.control, 0x0B);
  ASSERT_TRUE(ports.write(0x3FB, 0x55).ok());
  EXPECT_EQ(ports.modem.control, 0x0B);
}

TEST(RegisterPortsTest, AFileNamedByTheVariableHoldsEveryRegister) {
  MemoryPorts ports(Env{{"CALLROLL_IOPORTS", "file:/x/uart.bin"}});
  ports.file[0x3FD] = 0x60;
  std::uint8_t value = 0xFF;
  ASSERT_TRUE(ports.read(0x3FD, &value).ok());
  EXPECT_EQ(value, 0x60);
  EXPECT_EQ(ports.fileRead, "/x/uart.bin@1021");
  ASSERT_TRUE(ports.read(0x3FE, &value).ok());
  EXPECT_EQ(value, 0) << "a byte the file lacks reads 0";
  ASSERT_TRUE(ports.write(0x2FC, 0x01).ok());
  EXPECT_EQ(ports.file[0x2FC], 0x01);
}

TEST(RegisterPortsTest, AnEmptyFileNameOrAnotherValueFailsEveryAccess) {
  std::uint8_t value = 0;
  MemoryPorts empty(Env{{"CALLROLL_IOPORTS", "file:"}});
  EXPECT_EQ(empty.read(0x3FE, &value).code(), fail::kBadFileName);
  EXPECT_EQ(empty.write(0x3FC, 1).code(), fail::kBadFileName);
  MemoryPorts other(Env{{"CALLROLL_IOPORTS", "direct"}});
  EXPECT_EQ(other.read(0x3FE, &value).code(), fail::kDeviceUnavailable);
  EXPECT_EQ(other.write(0x3FC, 1).code(), fail::kDeviceUnavailable);
}

TEST(RegisterPortsTest, ACarrierForcedOffReadsNoCarrierInBothModes) {
  MemoryPorts line(Env{});
  line.carrierOff = true;
  MemoryPorts file(Env{{"CALLROLL_IOPORTS", "file:uart.bin"}});
  file.file[0x3FE] = 0xB0;
  file.file[0x3FC] = 0x0B;
  file.carrierOff = true;
  std::uint8_t value = 0xFF;
  ASSERT_TRUE(line.read(0x3FE, &value).ok());
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(file.read(0x3FE, &value).ok());
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(file.read(0x3FC, &value).ok());
  EXPECT_EQ(value, 0x0B) << "only the modem status is forced";
}

TEST(RegisterPortsTest, WithoutACarrierRuleTheLinesStatusStands) {
  MemoryLine modem;
  RegisterPorts ports(envOf({}), modem, RegisterFile{});
  std::uint8_t value = 0;
  ASSERT_TRUE(ports.read(0x3FE, &value).ok());
  EXPECT_EQ(value, 0xB0);
}

}  // namespace
}  // namespace callroll
