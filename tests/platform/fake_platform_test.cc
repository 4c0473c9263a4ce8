#include "platform/fake/platform.h"

#include <gtest/gtest.h>

namespace callroll {
namespace {

TEST(FakePlatformTest, ReplacesAFileOnlyWhenTheWriteIsClosed) {
  FakePlatform fake;
  fake.files["a"] = "old";
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(fake.platform().files.openWrite("a", {}, &out).ok());
  ASSERT_TRUE(out->write("new").ok());
  EXPECT_EQ(fake.files["a"], "old");
  ASSERT_TRUE(out->close().ok());
  EXPECT_EQ(fake.files["a"], "new");
}

TEST(FakePlatformTest, AFileGetsANewIdentityWhenReplacedOrChanged) {
  FakePlatform fake;
  FileSystem& files = fake.platform().files;
  fake.files["a"] = "list";
  auto identity = [&] {
    FileIdentity id;
    EXPECT_TRUE(files.identify("a", &id).ok());
    return id;
  };
  const FileIdentity first = identity();
  EXPECT_EQ(identity(), first);
  EXPECT_EQ(first.size, 4u);

  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite("a", {}, &out).ok());
  ASSERT_TRUE(out->write("list").ok());
  ASSERT_TRUE(out->close().ok());
  const FileIdentity replaced = identity();
  EXPECT_NE(replaced, first);

  fake.files["a"] = "LIST";  // changed behind the file system's back
  EXPECT_NE(identity(), replaced);

  FileIdentity none;
  EXPECT_EQ(files.identify("b", &none).code(), fail::kFileNotFound);
  fake.fail("files.identify", fail::kDeviceIoError);
  EXPECT_EQ(files.identify("a", &none).code(), fail::kDeviceIoError);
}

TEST(FakePlatformTest, FailsTheChosenCallOnly) {
  FakePlatform fake;
  fake.fail("console.clear", fail::kDeviceFault, 2, 1);
  Console& console = fake.platform().console;
  EXPECT_TRUE(console.clear().ok());
  EXPECT_EQ(console.clear().code(), fail::kDeviceFault);
  EXPECT_TRUE(console.clear().ok());
}

TEST(FakePlatformTest, ReadsLinesWithEveryLineEndAndStopsAtAClosingCtrlZ) {
  FakePlatform fake;
  fake.files["d"] = "a\r\nb\x1a\nc\rd\x1a\r\n\x1a";
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(fake.platform().files.openRead("d", &in).ok());
  std::string line;
  std::vector<std::string> lines;
  while (!in->atEnd()) {
    ASSERT_TRUE(in->readLine(&line).ok());
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\x1a", "c", "d"}));
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
}

TEST(FakePlatformTest, ALineLongerThanTheBoundIsACutFile) {
  FakePlatform fake;
  fake.files["d"] = "a\r\n" + std::string(kMaxLineBytes + 1, 'x') + "\r\nb";
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(fake.platform().files.openRead("d", &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->atEnd());
}

}  // namespace
}  // namespace callroll
