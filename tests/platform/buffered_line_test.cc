#include "platform/buffered_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/platform.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

class BufferedLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.open("COM2:2400").ok());
    fake.events.clear();
  }
  Status readOne() {
    char ch = 0;
    ReadResult result = ReadResult::kTimeout;
    return line.readChar(50, &ch, &result);
  }

  FakePlatform fake;
  BufferedLine line{fake.platform().line};
};

TEST_F(BufferedLineTest, WritesUpToAWaitGoOutAsOneWriteBeforeIt) {
  fake.lineInput = {'k'};
  ASSERT_TRUE(line.write("row 1\n\r").ok());
  ASSERT_TRUE(line.write("\r").ok());
  ASSERT_TRUE(line.write("MORE").ok());
  EXPECT_TRUE(fake.events.empty());
  ASSERT_TRUE(readOne().ok());
  EXPECT_EQ(fake.events, (std::vector<std::string>{"line.write:row 1\n\r\rMORE",
                                                   "line.read:k"}));
}

TEST_F(BufferedLineTest, CloseHandsOverWhatIsKept) {
  ASSERT_TRUE(line.write("bye").ok());
  ASSERT_TRUE(line.close().ok());
  EXPECT_EQ(fake.events,
            (std::vector<std::string>{"line.write:bye", "line.close"}));
}

TEST_F(BufferedLineTest, FullBufferGoesOutWithoutAWait) {
  const std::string piece(BufferedLine::kFlushBytes / 2, 'x');
  ASSERT_TRUE(line.write(piece).ok());
  EXPECT_TRUE(fake.events.empty());
  ASSERT_TRUE(line.write(piece).ok());
  EXPECT_EQ(fake.lineBytes(), piece + piece);
  EXPECT_EQ(fake.eventsNamed("line.write").size(), 1u);
}

TEST_F(BufferedLineTest, FailureOfTheWriteIsTheNextWaitsAndTheBytesAreDropped) {
  fake.fail("line.write", fail::kDeviceTimeout, 1, 1);
  fake.lineInput = {'k', 'k'};
  ASSERT_TRUE(line.write("page").ok());
  EXPECT_EQ(readOne().code(), fail::kDeviceTimeout);
  EXPECT_TRUE(fake.eventsNamed("line.read").empty());
  ASSERT_TRUE(readOne().ok());
  EXPECT_EQ(fake.lineBytes(), "");
}

TEST_F(BufferedLineTest, WriteToAClosedLineFailsAtOnce) {
  ASSERT_TRUE(line.close().ok());
  EXPECT_EQ(line.write("x").code(), fail::kBadFileNumber);
}

}  // namespace
}  // namespace callroll
