#include "platform/buffered_console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/platform.h"

namespace callroll {
namespace {

using Events = std::vector<std::string>;

class BufferedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.openChannel().ok());
    fake.events.clear();
  }

  FakePlatform fake;
  BufferedConsole screen{fake.platform().console};
};

TEST_F(BufferedConsoleTest, ChannelWritesUpToAKeyWaitGoOutAsOneWriteBeforeIt) {
  fake.keys = {" "};
  ASSERT_TRUE(screen.channelWrite("row 1\r\r\n").ok());
  ASSERT_TRUE(screen.channelWrite("row 2\r\r\n").ok());
  ASSERT_TRUE(screen.channelWrite("MORE").ok());
  EXPECT_TRUE(fake.events.empty());
  std::string key;
  ASSERT_TRUE(screen.waitKey(1000, &key));
  EXPECT_EQ(fake.events, (Events{"channel.write:row 1\r\r\nrow 2\r\r\nMORE",
                                 "console.key: "}));
}

// Everything else that reaches the screen comes after what the channel kept.
TEST_F(BufferedConsoleTest, EveryOtherEffectOnTheScreenFollowsWhatWasKept) {
  struct Case {
    std::function<Status(Console&)> effect;
    std::string event;
  };
  const Case cases[] = {
      {[](Console& c) { return c.write("text"); }, "console.write:text"},
      {[](Console& c) { return c.clear(); }, "console.clear"},
      {[](Console& c) { return c.resetWindow(); }, "console.window"},
      {[](Console& c) { return c.beep(); }, "console.beep"},
      {[](Console& c) { return c.tone(440, 2); }, "console.tone:440/2"},
      {[](Console& c) { return c.closeChannel(); }, "channel.close"},
      {[](Console& c) { return c.flush(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    if (!screen.channelOpen()) {
      ASSERT_TRUE(screen.openChannel().ok());
    }
    fake.events.clear();
    ASSERT_TRUE(screen.channelWrite("kept").ok());
    ASSERT_TRUE(c.effect(screen).ok());
    Events expected = {"channel.write:kept"};
    if (!c.event.empty()) expected.push_back(c.event);
    EXPECT_EQ(fake.events, expected);
  }
}

TEST_F(BufferedConsoleTest, AReportForTheLogGoesOnAtOnce) {
  ASSERT_TRUE(screen.channelWrite("kept").ok());
  screen.report("box\n");
  EXPECT_EQ(fake.reports, std::vector<std::string>{"box\n"});
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(BufferedConsoleTest, WhatIsKeptGoesOutWhenTheConsoleGoes) {
  {
    BufferedConsole gone(fake.platform().console);
    ASSERT_TRUE(gone.channelWrite("last").ok());
    EXPECT_TRUE(fake.events.empty());
  }
  EXPECT_EQ(fake.events, (Events{"channel.write:last"}));
}

TEST_F(BufferedConsoleTest, FullBufferGoesOutWithoutAWait) {
  const std::string piece(BufferedConsole::kFlushBytes / 2, 'x');
  ASSERT_TRUE(screen.channelWrite(piece).ok());
  EXPECT_TRUE(fake.events.empty());
  ASSERT_TRUE(screen.channelWrite(piece).ok());
  EXPECT_EQ(fake.channelBytes(), piece + piece);
  EXPECT_EQ(fake.eventsNamed("channel.write").size(), 1u);
}

TEST_F(BufferedConsoleTest, FailureOfTheWriteIsReportedByTheHandOverAndDrops) {
  fake.fail("channel.write", fail::kDiskFull, 1, 1);
  ASSERT_TRUE(screen.channelWrite("page").ok());
  EXPECT_EQ(screen.clear().code(), fail::kDiskFull);
  EXPECT_EQ(fake.events, Events{});
  ASSERT_TRUE(screen.flush().ok());
  ASSERT_TRUE(screen.clear().ok());
  EXPECT_EQ(fake.events, (Events{"console.clear"}));
}

TEST_F(BufferedConsoleTest, ChannelWriteFailsAtOnceWhenTheChannelIsClosed) {
  ASSERT_TRUE(screen.closeChannel().ok());
  EXPECT_EQ(screen.channelWrite("x").code(), fail::kBadFileNumber);
  EXPECT_FALSE(screen.channelOpen());
  EXPECT_TRUE(screen.openChannel().ok());
  EXPECT_EQ(screen.openChannel().code(), fail::kFileAlreadyOpen);
}

}  // namespace
}  // namespace callroll
