#include "platform/posix/io_ports.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/env_map.h"
#include "platform/posix/serial.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// A register file in a scratch folder, not there until the test writes it.
class ScratchRegisterFile {
 public:
  const std::string& path() const { return path_; }
  std::string contents() const { return readWholeFile(path_); }
  void set(const std::string& bytes) const { writeWholeFile(path_, bytes); }

 private:
  ScratchFolder dir_;
  std::string path_ = (dir_ / "registers").string();
};

TEST(RegisterFileTest, RegisterIsTheByteAtItsAddress) {
  ScratchRegisterFile file;
  PosixSerialPort port(envOf({}));
  auto registers = makePosixIoPorts(
      envOf({{"CALLROLL_IOPORTS", "file:" + file.path()}}), port);
  std::uint8_t value = 0x55;
  ASSERT_TRUE(registers->read(766, &value).ok());  // no file yet
  EXPECT_EQ(value, 0);

  std::string bytes(767, '\0');
  bytes[764] = 0x0A;
  bytes[766] = static_cast<char>(0xB0);
  file.set(bytes);
  ASSERT_TRUE(registers->read(766, &value).ok());
  EXPECT_EQ(value, 0xB0);
  ASSERT_TRUE(registers->read(1022, &value).ok());  // past the end
  EXPECT_EQ(value, 0);

  ASSERT_TRUE(registers->write(764, 0x0B).ok());
  bytes[764] = 0x0B;
  EXPECT_EQ(file.contents(), bytes);

  bytes[766] = 0x30;  // the carrier drops
  file.set(bytes);
  ASSERT_TRUE(registers->read(766, &value).ok());
  EXPECT_EQ(value, 0x30);

  ASSERT_TRUE(registers->write(1020, 0x01).ok());  // extends the file
  bytes.resize(1021, '\0');
  bytes[1020] = 0x01;
  EXPECT_EQ(file.contents(), bytes);
}

TEST(RegisterFileTest, AnUnknownRegisterSourceFailsEveryAccess) {
  PosixSerialPort port(envOf({}));
  auto registers =
      makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "uart"}}), port);
  std::uint8_t value = 0;
  EXPECT_EQ(registers->read(766, &value).code(), fail::kDeviceUnavailable);
  EXPECT_EQ(registers->write(764, 1).code(), fail::kDeviceUnavailable);
}

}  // namespace
}  // namespace callroll
