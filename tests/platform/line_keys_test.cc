#include "platform/line_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/byte_literal.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

// What reaches the line: each byte at a time in milliseconds; after the
// last one, the caller hangs up at hangUpAtMs.
struct Arrival {
  long long atMs;
  std::string bytes;
};

// A line on a clock of its own: a read waits until its byte arrives or its
// time-out is over, and the clock moves on by as much.
class ScriptedLine {
 public:
  ScriptedLine(std::vector<Arrival> arrivals, long long hangUpAtMs) {
    for (const Arrival& a : arrivals)
      for (char byte : a.bytes)
        bytes_.push_back({a.atMs, std::string(1, byte)});
    hangUpAtMs_ = hangUpAtMs;
  }

  long long now() const { return now_; }
  LineKeys::Clock clock() {
    return [this] { return now_; };
  }
  void advanceTo(long long ms) { now_ = std::max(now_, ms); }
  // Every byte that has come by the time the first one has, up to `room`.
  LineKeys::BlockSource source() {
    return [this](int timeoutMs, char* into, std::size_t room, std::size_t* got,
                  ReadResult* result) {
      ++reads_;
      long long until = now_ + timeoutMs;
      if (next_ < bytes_.size() && bytes_[next_].atMs <= until) {
        if (bytes_[next_].atMs > now_) now_ = bytes_[next_].atMs;
        *got = 0;
        while (*got < room && next_ < bytes_.size() &&
               bytes_[next_].atMs <= now_) {
          into[(*got)++] = bytes_[next_++].bytes[0];
        }
        *result = ReadResult::kChar;
      } else if (next_ == bytes_.size() && hangUpAtMs_ <= until) {
        if (hangUpAtMs_ > now_) now_ = hangUpAtMs_;
        *result = ReadResult::kHungUp;
      } else {
        now_ = until;
        *result = ReadResult::kTimeout;
      }
      return Status();
    };
  }
  bool allRead() const { return next_ == bytes_.size(); }
  int reads() const { return reads_; }

 private:
  std::vector<Arrival> bytes_;
  std::size_t next_ = 0;
  long long hangUpAtMs_;
  long long now_ = 0;
  int reads_ = 0;
};

struct KeyRead {
  ReadResult result = ReadResult::kTimeout;
  char key = 0;
};

KeyRead readOne(LineKeys& keys, ScriptedLine& line, int timeoutMs) {
  KeyRead read;
  EXPECT_TRUE(
      keys.readKey(timeoutMs, line.source(), &read.key, &read.result).ok());
  return read;
}

// Every key that `keys` reads from `line`, until the hang-up.
std::string allKeys(LineKeys& keys, ScriptedLine& line) {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    KeyRead read = readOne(keys, line, 1000);
    if (read.result == ReadResult::kHungUp) return out;
    if (read.result == ReadResult::kChar) out += read.key;
  }
  ADD_FAILURE() << "no hang-up";
  return out;
}

struct KeysCase {
  const char* name;
  bool telnet;  // the bytes pass a quiet telnet parser first
  std::vector<Arrival> arrivals;
  std::string keys;
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class LineKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(LineKeysTest, MakesOneKeyOfEachEnter) {
  const KeysCase& c = GetParam();
  ScriptedLine line(c.arrivals, 5000);
  Telnet telnet(Telnet::Role::kQuiet);
  LineKeys keys(line.clock(), c.telnet ? &telnet : nullptr);
  EXPECT_EQ(allKeys(keys, line), c.keys);
}

const std::string kIac(1, telnet::kIac);

INSTANTIATE_TEST_SUITE_P(
    LineKeys, LineKeysTest,
    ::testing::Values(
        KeysCase{"CrAloneIsOneKey", false, {{0, "\r"}}, "\r"},
        KeysCase{"CrLfInOneReadIsOneKey", false, {{0, "\r\n"}}, "\r"},
        KeysCase{"CrNulInOneReadIsOneKey", false, {{0, "\r\x00"_b}}, "\r"},
        KeysCase{"LfWithinTheGraceIsPartOfTheCr",
                 false,
                 {{0, "\r"}, {60, "\n"}},
                 "\r"},
        KeysCase{"NulAtTheEndOfTheGraceIsPartOfTheCr",
                 false,
                 {{10, "\r"}, {110, "\x00"_b}},
                 "\r"},
        KeysCase{"LfAfterTheGraceIsAKeyOfItsOwn",
                 false,
                 {{0, "\r"}, {101, "\n"}},
                 "\r\n"},
        KeysCase{"LfWithoutCrIsAKey", false, {{0, "\n"}}, "\n"},
        KeysCase{"NulWithoutCrIsAKey", false, {{0, "\x00"_b}}, "\x00"_b},
        KeysCase{"LfThenCrAreTwoKeys", false, {{0, "\n\r"}}, "\n\r"},
        KeysCase{"TwoCrsAreTwoEnters", false, {{0, "\r\r\n"}}, "\r\r"},
        KeysCase{
            "TwoEntersAsCrLf", false, {{0, "\r\n"}, {500, "\r\n"}}, "\r\r"},
        KeysCase{"KeyRightAfterCrIsKept", false, {{0, "\r"}, {10, "s"}}, "\rs"},
        KeysCase{"LfAfterAnotherKeyIsAKey", false, {{0, "\r \n"}}, "\r \n"},
        KeysCase{"OtherBytesAreKeysUnchanged",
                 false,
                 {{0, "Sc[A\xff\xfb\x18"}},
                 "Sc[A\xff\xfb\x18"},
        KeysCase{"ArrowKeyIsOneKey", false, {{0, "\x1b[Bs"}}, "\x1bs"},
        KeysCase{
            "PageDownIsOneKey", false, {{0, "\x1b[6~"}, {500, "s"}}, "\x1bs"},
        // The page and position keys of ANSI-BBS, VT220 and xterm
        // terminals.
        KeysCase{"AnsiBbsPageDownIsOneKey",
                 false,
                 {{0, "\x1b[U"}, {500, "s"}},
                 "\x1bs"},
        KeysCase{"AnsiBbsPageUpIsOneKey",
                 false,
                 {{0, "\x1b[V"}, {500, "s"}},
                 "\x1bs"},
        KeysCase{
            "PageUpIsOneKey", false, {{0, "\x1b[5~"}, {500, "s"}}, "\x1bs"},
        KeysCase{"HomeAndEndAreOneKeyEach",
                 false,
                 {{0, "\x1b[H"},
                  {300, "\x1b[F"},
                  {600, "\x1b[1~"},
                  {900, "\x1b[4~"},
                  {1200, "\x1bOH"},
                  {1500, "\x1bOF"},
                  {1800, "\x1b[K"}},
                 "\x1b\x1b\x1b\x1b\x1b\x1b\x1b"},
        KeysCase{
            "KeyWithParametersIsOneKey", false, {{0, "\x1b[1;5C"}}, "\x1b"},
        KeysCase{"Ss3KeyIsOneKey", false, {{0, "\x1bOPx"}}, "\x1bx"},
        KeysCase{"SequenceArrivingInPiecesWithinTheGrace",
                 false,
                 {{0, "\x1b"}, {90, "["}, {180, "6"}, {270, "~"}},
                 "\x1b"},
        KeysCase{"EscapeAloneIsAKey", false, {{0, "\x1b"}}, "\x1b"},
        KeysCase{"BracketAfterTheGraceIsAKey",
                 false,
                 {{0, "\x1b"}, {200, "[A"}},
                 "\x1b[A"},
        KeysCase{"EscapeThenAnotherKey", false, {{0, "\x1bs"}}, "\x1bs"},
        KeysCase{"TwoEscapesAreTwoKeys", false, {{0, "\x1b\x1b"}}, "\x1b\x1b"},
        KeysCase{"ControlByteEndsASequenceAndIsAKey",
                 false,
                 {{0, "\x1b[1\r"}},
                 "\x1b\r"},
        KeysCase{"OverlongSequenceEndsAtItsBound",
                 false,
                 {{0, "\x1b[" + std::string(40, '1') + "A"}},
                 "\x1b" + std::string(10, '1') + "A"},
        KeysCase{"TelnetCommandInsideASequence",
                 true,
                 {{0, "\x1b[" + kIac +
                          "\xf1"
                          "B"}},
                 "\x1b"},
        KeysCase{"TelnetCommandsMakeNoKey",
                 true,
                 {{0, "s" + kIac + "\xfb\x18" + kIac +
                          "\xfd\x01"
                          "c"}},
                 "sc"},
        KeysCase{"TelnetCommandBetweenCrAndLf",
                 true,
                 {{0, "\r" + kIac + "\xf1\n"}},
                 "\r"},
        KeysCase{"TelnetCommandArrivingBetweenCrAndLf",
                 true,
                 {{0, "\r"}, {20, kIac}, {40, "\xf1"}, {60, "\n"}},
                 "\r"},
        KeysCase{"TelnetSubnegotiationHoldingCrLf",
                 true,
                 {{0, kIac + "\xfa\x18\r\n" + kIac + "\xf0\r\n"}},
                 "\r"},
        KeysCase{
            "TelnetByte255IsAKey", true, {{0, kIac + kIac + "\r"}}, "\xff\r"}),
    CaseName());

struct EnterCase {
  const char* name;
  std::string enter;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterAtOnceTest : public ::testing::TestWithParam<EnterCase> {};

// The CR is given without waiting for what may follow it, and the rest of
// the Enter answers nothing.
TEST_P(EnterAtOnceTest, EnterIsOneKeyGivenAtOnce) {
  ScriptedLine line({{30, GetParam().enter}}, 5000);
  LineKeys keys(line.clock());
  KeyRead read = readOne(keys, line, 1000);
  EXPECT_EQ(read.result, ReadResult::kChar);
  EXPECT_EQ(read.key, '\r');
  EXPECT_EQ(line.now(), 30);
  EXPECT_EQ(readOne(keys, line, 1000).result, ReadResult::kTimeout);
  EXPECT_EQ(line.now(), 1030);
}

INSTANTIATE_TEST_SUITE_P(LineKeys, EnterAtOnceTest,
                         ::testing::Values(EnterCase{"Cr", "\r"},
                                           EnterCase{"CrLf", "\r\n"},
                                           EnterCase{"CrNul", "\r\x00"_b}),
                         CaseName());

TEST(LineKeysClockTest, CrComesBackBeforeItsLfHasCome) {
  ScriptedLine line({{30, "\r"}, {35, "\n"}, {500, "x"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\r');
  EXPECT_EQ(line.now(), 30);
  EXPECT_EQ(readOne(keys, line, 1000).key, 'x');
}

// A line being written a page to may hand over the LF that came with the
// CR only after the grace: it is waiting at the next read, and belongs.
TEST(LineKeysClockTest, LfWaitingAtTheNextReadBelongsToTheCr) {
  ScriptedLine line({{0, "\r"}, {50, "\n"}}, 9000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\r');
  line.advanceTo(5000);
  EXPECT_EQ(readOne(keys, line, 1000).result, ReadResult::kTimeout);
  EXPECT_TRUE(line.allRead());
}

TEST(LineKeysClockTest, ArrowKeyComesBackAtOnce) {
  ScriptedLine line({{30, "\x1b[B"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\x1b');
  EXPECT_EQ(line.now(), 30);
}

TEST(LineKeysClockTest, SettleTakesTheLfOfTheLastEnter) {
  ScriptedLine line({{0, "\r"}, {60, "\n"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\r');
  keys.settle(line.source());
  EXPECT_TRUE(line.allRead());
  EXPECT_EQ(line.now(), 60);
}

TEST(LineKeysClockTest, SettleWaitsNoLongerThanTheGrace) {
  ScriptedLine line({{0, "\r"}, {300, "\n"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\r');
  keys.settle(line.source());
  EXPECT_FALSE(line.allRead());
  EXPECT_LE(line.now(), kEnterGraceMs);
}

TEST(LineKeysClockTest, SettleAfterAnyOtherKeyReadsNothing) {
  ScriptedLine line({{0, "x"}, {10, "\n"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, 'x');
  int reads = line.reads();
  keys.settle(line.source());
  EXPECT_EQ(line.reads(), reads);
}

TEST(LineKeysClockTest, OtherKeysComeBackAtOnce) {
  ScriptedLine line({{30, "x"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, 'x');
  EXPECT_EQ(line.now(), 30);
  EXPECT_EQ(line.reads(), 1);
}

TEST(LineKeysClockTest, CommandsAloneLetTheWaitTimeOutOnTime) {
  ScriptedLine line({{10, "\xff\xfb\x18"}, {900, "k"}}, 5000);
  Telnet telnet(Telnet::Role::kQuiet);
  LineKeys keys(line.clock(), &telnet);
  EXPECT_EQ(readOne(keys, line, 300).result, ReadResult::kTimeout);
  EXPECT_EQ(line.now(), 300);
  KeyRead read = readOne(keys, line, 1000);
  EXPECT_EQ(read.result, ReadResult::kChar);
  EXPECT_EQ(read.key, 'k');
}

// Bytes that make no key are no activity: a stream of telnet commands
// that never pauses still lets the wait end at its deadline, and is read
// in blocks, not byte by byte.
TEST(LineKeysClockTest, FloodOfCommandsEndsTheWaitAtItsDeadline) {
  std::string nops;
  for (int i = 0; i < 32; ++i) nops += "\xff\xf1";
  std::vector<Arrival> flood;
  for (long long ms = 0; ms < 10000; ++ms) flood.push_back({ms, nops});
  ScriptedLine line(flood, 20000);
  Telnet telnet(Telnet::Role::kDoor);
  LineKeys keys(line.clock(), &telnet);
  EXPECT_EQ(readOne(keys, line, 300).result, ReadResult::kTimeout);
  EXPECT_LE(line.now(), 301);
  EXPECT_LE(line.reads(), 302);
  EXPECT_EQ(telnet.takeReplies(), "");
}

TEST(LineKeysClockTest, KeyKeptAfterCrComesBeforeTheHangUp) {
  ScriptedLine line({{0, "\rs"}}, 0);
  LineKeys keys(line.clock());
  EXPECT_EQ(allKeys(keys, line), "\rs");
}

TEST(LineKeysClockTest, FailureOfTheLineIsReturnedAsItIs) {
  long long now = 0;
  LineKeys keys([&now] { return now; });
  char ch = 0;
  ReadResult result;
  EXPECT_EQ(keys.readKey(
                    100,
                    [](int, char*, std::size_t, std::size_t*, ReadResult*) {
                      return Status::Fail(fail::kDeviceIoError);
                    },
                    &ch, &result)
                .code(),
            fail::kDeviceIoError);
}

}  // namespace
}  // namespace callroll
