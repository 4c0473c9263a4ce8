#include "platform/line_keys.h"

#include <gtest/gtest.h>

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
      for (char byte : a.bytes) bytes_.push_back({a.atMs, std::string(1, byte)});
    hangUpAtMs_ = hangUpAtMs;
  }

  long long now() const { return now_; }
  LineKeys::Clock clock() {
    return [this] { return now_; };
  }
  LineKeys::ByteSource source() {
    return [this](int timeoutMs, char* byte, ReadResult* result) {
      ++reads_;
      long long until = now_ + timeoutMs;
      if (next_ < bytes_.size() && bytes_[next_].atMs <= until) {
        if (bytes_[next_].atMs > now_) now_ = bytes_[next_].atMs;
        *byte = bytes_[next_++].bytes[0];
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
  EXPECT_TRUE(keys.readKey(timeoutMs, line.source(), &read.key, &read.result).ok());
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
        KeysCase{"LfWithinTheGraceIsPartOfTheCr", false,
                 {{0, "\r"}, {60, "\n"}}, "\r"},
        KeysCase{"NulAtTheEndOfTheGraceIsPartOfTheCr", false,
                 {{10, "\r"}, {110, "\x00"_b}}, "\r"},
        KeysCase{"LfAfterTheGraceIsAKeyOfItsOwn", false,
                 {{0, "\r"}, {101, "\n"}}, "\r\n"},
        KeysCase{"LfWithoutCrIsAKey", false, {{0, "\n"}}, "\n"},
        KeysCase{"NulWithoutCrIsAKey", false, {{0, "\x00"_b}}, "\x00"_b},
        KeysCase{"LfThenCrAreTwoKeys", false, {{0, "\n\r"}}, "\n\r"},
        KeysCase{"TwoCrsAreTwoEnters", false, {{0, "\r\r\n"}}, "\r\r"},
        KeysCase{"TwoEntersAsCrLf", false, {{0, "\r\n"}, {500, "\r\n"}},
                 "\r\r"},
        KeysCase{"KeyRightAfterCrIsKept", false, {{0, "\r"}, {10, "s"}},
                 "\rs"},
        KeysCase{"LfAfterAnotherKeyIsAKey", false, {{0, "\r \n"}}, "\r \n"},
        KeysCase{"OtherBytesAreKeysUnchanged", false,
                 {{0, "Sc\x1b[A\xff\xfb\x18"}}, "Sc\x1b[A\xff\xfb\x18"},
        KeysCase{"TelnetCommandsMakeNoKey", true,
                 {{0, "s" + kIac + "\xfb\x18" + kIac + "\xfd\x01" "c"}}, "sc"},
        KeysCase{"TelnetCommandBetweenCrAndLf", true,
                 {{0, "\r" + kIac + "\xf1\n"}}, "\r"},
        KeysCase{"TelnetCommandArrivingBetweenCrAndLf", true,
                 {{0, "\r"}, {20, kIac}, {40, "\xf1"}, {60, "\n"}}, "\r"},
        KeysCase{"TelnetSubnegotiationHoldingCrLf", true,
                 {{0, kIac + "\xfa\x18\r\n" + kIac + "\xf0\r\n"}}, "\r"},
        KeysCase{"TelnetByte255IsAKey", true, {{0, kIac + kIac + "\r"}},
                 "\xff\r"}),
    CaseName());

TEST(LineKeysClockTest, CrComesBackOnceItsGraceIsOver) {
  ScriptedLine line({{30, "\r"}}, 5000);
  LineKeys keys(line.clock());
  KeyRead read = readOne(keys, line, 1000);
  EXPECT_EQ(read.result, ReadResult::kChar);
  EXPECT_EQ(read.key, '\r');
  EXPECT_EQ(line.now(), 30 + kEnterGraceMs);
}

TEST(LineKeysClockTest, CrComesBackAsSoonAsItsLfHasCome) {
  ScriptedLine line({{30, "\r"}, {35, "\n"}}, 5000);
  LineKeys keys(line.clock());
  EXPECT_EQ(readOne(keys, line, 1000).key, '\r');
  EXPECT_EQ(line.now(), 35);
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
  EXPECT_EQ(keys.readKey(100,
                         [](int, char*, ReadResult*) {
                           return Status::Fail(fail::kDeviceIoError);
                         },
                         &ch, &result)
                .code(),
            fail::kDeviceIoError);
}

}  // namespace
}  // namespace callroll
