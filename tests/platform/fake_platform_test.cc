#include "platform/fake_platform.h"

#include <gtest/gtest.h>

namespace callroll {
namespace {

TEST(FakePlatformTest, ReplacesAFileOnlyWhenTheWriteIsClosed) {
  FakePlatform fake;
  fake.files["a"] = "old";
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(fake.platform().files.openWrite("a", &out).ok());
  ASSERT_TRUE(out->write("new").ok());
  EXPECT_EQ(fake.files["a"], "old");
  ASSERT_TRUE(out->close().ok());
  EXPECT_EQ(fake.files["a"], "new");
}

TEST(FakePlatformTest, FailsTheChosenCallOnly) {
  FakePlatform fake;
  fake.fail("console.clear", fail::kDeviceFault, 2, 1);
  Console& console = fake.platform().console;
  EXPECT_TRUE(console.clear().ok());
  EXPECT_EQ(console.clear().code(), fail::kDeviceFault);
  EXPECT_TRUE(console.clear().ok());
}

TEST(FakePlatformTest, ReadsLinesWithEveryLineEndAndStopsAtCtrlZ) {
  FakePlatform fake;
  fake.files["d"] = "a\r\nb\nc\rd\x1aignored";
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(fake.platform().files.openRead("d", &in).ok());
  std::string line;
  std::vector<std::string> lines;
  while (!in->atEnd()) {
    ASSERT_TRUE(in->readLine(&line).ok());
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
}

}  // namespace
}  // namespace callroll
