#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/byte_literal.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using namespace telnet;

const char kTtype = 24;
const char kNaws = 31;

std::string cmd(char verb, char option) { return {kIac, verb, option}; }

// The door's offers, as the first open sends them.
const std::string kOffers = cmd(kWill, kEcho) + cmd(kWill, kSuppressGoAhead) +
                            cmd(kWill, kBinary) + cmd(kDo, kBinary);

TEST(TelnetTest, OffersEchoSuppressGoAheadAndBinaryOnceOnly) {
  Telnet t(Telnet::Role::kDoor);
  EXPECT_EQ(t.offers(), kOffers);
  EXPECT_EQ(t.offers(), "");
  EXPECT_EQ(t.takeReplies(), "");
}

TEST(TelnetTest, QuietParserOffersNothing) {
  Telnet t(Telnet::Role::kQuiet);
  EXPECT_EQ(t.offers(), "");
}

TEST(TelnetTest, EscapeDoublesEveryByte255AndNothingElse) {
  EXPECT_EQ(Telnet::escape(std::string("A\r\n\0\xff\xfe\xff\xff", 8)),
            std::string("A\r\n\0\xff\xff\xfe\xff\xff\xff\xff", 11));
  EXPECT_EQ(Telnet::escape(""), "");
}

// --- Input: data and commands, across read boundaries ----------------------

struct InputCase {
  const char* name;
  std::vector<std::string> reads;  // the bytes of each read, in order
  std::string data;                // what comes out as data
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class TelnetInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(TelnetInputTest, SeparatesDataFromCommandsAcrossReads) {
  for (Telnet::Role role : {Telnet::Role::kDoor, Telnet::Role::kQuiet}) {
    Telnet t(role);
    std::string data;
    for (const std::string& read : GetParam().reads) data += t.receiveAll(read);
    EXPECT_EQ(data, GetParam().data)
        << (role == Telnet::Role::kDoor ? "door" : "quiet");
  }
}

const std::string kIacS(1, kIac);

INSTANTIATE_TEST_SUITE_P(
    Telnet, TelnetInputTest,
    ::testing::Values(
        InputCase{"PlainBytesAreData", {"ab\r\n"}, "ab\r\n"},
        InputCase{"NulIsData", {"\r\0x"_b}, "\r\0x"_b},
        InputCase{"IacIacIsTheByte255",
                  {"a" + kIacS + kIacS + "b"},
                  "a\xff"
                  "b"},
        InputCase{"IacIacSplitAcrossReads",
                  {"a" + kIacS, kIacS + "b"},
                  "a\xff"
                  "b"},
        InputCase{"NegotiationBetweenKeys",
                  {"s" + cmd(kWill, kTtype) + cmd(kDo, kEcho) + "c"},
                  "sc"},
        InputCase{"NegotiationSplitAfterIac",
                  {"s" + kIacS,
                   "\xfb\x18"
                   "c"},
                  "sc"},
        InputCase{"NegotiationSplitAfterVerb",
                  {"s" + kIacS + "\xfb",
                   "\x18"
                   "c"},
                  "sc"},
        InputCase{"NegotiationInThreeReads",
                  {kIacS, "\xfd",
                   "\x01"
                   "x"},
                  "x"},
        InputCase{"TwoByteCommandsAreDropped",
                  {"a" + kIacS + std::string(1, kNop) + kIacS +
                   std::string(1, kGa) + "b" + kIacS +
                   "\xf6"
                   "c"},
                  "abc"},
        InputCase{"StraySeIsDropped",
                  {"a" + kIacS + std::string(1, kSe) + "b"},
                  "ab"},
        InputCase{
            "IacBeforeANonCommandIsDroppedAlone", {"a" + kIacS + "Sb"}, "aSb"},
        InputCase{"SubnegotiationIsDropped",
                  {"a" + kIacS +
                   "\xfa\x18\x00"
                   "ANSI"_b +
                   kIacS +
                   "\xf0"
                   "b"},
                  "ab"},
        InputCase{"SubnegotiationWithEmbeddedIacIac",
                  {kIacS + "\xfa\x1f\x00\x50"_b + kIacS + kIacS + "\x00\x19"_b +
                   kIacS +
                   "\xf0"
                   "k"},
                  "k"},
        InputCase{
            "SubnegotiationSplitAtEveryByte",
            {kIacS, "\xfa", "\x18", "x", kIacS, kIacS, "y", kIacS, "\xf0", "z"},
            "z"},
        InputCase{"SubnegotiationLooksLikeDataInside",
                  {kIacS +
                   "\xfa\x18"
                   "\r\n S " +
                   kIacS +
                   "\xf0"
                   "\r"},
                  "\r"},
        InputCase{"SubnegotiationEndedByAnotherCommand",
                  {kIacS +
                   "\xfa\x18"
                   "xy" +
                   kIacS +
                   "\xfb\x18"
                   "q"},
                  "q"}),
    CaseName());

// --- Negotiation: answers exactly once per option -------------------------

struct NegotiationCase {
  const char* name;
  bool offered;          // the door's offers were sent first
  std::string received;  // the client's commands
  std::string replies;   // what the door answers
};

void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

class TelnetNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {
};

TEST_P(TelnetNegotiationTest, AnswersEachRequestThatChangesAnOptionOnce) {
  const NegotiationCase& c = GetParam();
  Telnet t(Telnet::Role::kDoor);
  if (c.offered) t.offers();
  EXPECT_EQ(t.receiveAll(c.received), "");
  EXPECT_EQ(t.takeReplies(), c.replies);
  EXPECT_EQ(t.takeReplies(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Telnet, TelnetNegotiationTest,
    ::testing::Values(
        // Answers to the door's own offers are not answered again.
        NegotiationCase{"AgreementToTheOffersIsNotAnswered", true,
                        cmd(kDo, kEcho) + cmd(kDo, kSuppressGoAhead) +
                            cmd(kDo, kBinary) + cmd(kWill, kBinary),
                        ""},
        NegotiationCase{"RefusalOfAnOfferIsNotAnswered", true,
                        cmd(kDont, kEcho) + cmd(kWont, kBinary), ""},
        NegotiationCase{"RepeatedAgreementIsNotAnswered", true,
                        cmd(kDo, kEcho) + cmd(kDo, kEcho) + cmd(kDo, kEcho),
                        ""},
        NegotiationCase{
            "ClientOptionsAreRefusedOnce", true,
            cmd(kWill, kTtype) + cmd(kWill, kNaws) + cmd(kWill, kTtype),
            cmd(kDont, kTtype) + cmd(kDont, kNaws)},
        NegotiationCase{"RefusalIsNotAnsweredWhenAlreadyOff", true,
                        cmd(kWont, kTtype) + cmd(kDont, kTtype), ""},
        NegotiationCase{"RequestsForUnknownDoorOptionsAreRefusedOnce", true,
                        cmd(kDo, kTtype) + cmd(kDo, kNaws) + cmd(kDo, kTtype),
                        cmd(kWont, kTtype) + cmd(kWont, kNaws)},
        NegotiationCase{"RefusalOnOneSideLeavesTheOtherSideAnswered", true,
                        cmd(kWill, kTtype) + cmd(kDo, kTtype),
                        cmd(kDont, kTtype) + cmd(kWont, kTtype)},
        NegotiationCase{"ClientEchoIsRefusedOnce", true,
                        cmd(kWill, kEcho) + cmd(kWill, kEcho),
                        cmd(kDont, kEcho)},
        NegotiationCase{
            "ClientSuppressGoAheadIsAccepted", true,
            cmd(kWill, kSuppressGoAhead) + cmd(kWill, kSuppressGoAhead),
            cmd(kDo, kSuppressGoAhead)},
        NegotiationCase{"RequestBeforeAnyOfferIsAgreedOnce", false,
                        cmd(kDo, kEcho) + cmd(kDo, kEcho) + cmd(kWill, kBinary),
                        cmd(kWill, kEcho) + cmd(kDo, kBinary)},
        NegotiationCase{"OptionTurnedOffIsConfirmedOnce", true,
                        cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kDont, kEcho),
                        cmd(kWont, kEcho)},
        // One answer waits per option and side: the one for the state
        // the option is in once the requests are read.
        NegotiationCase{
            "OptionTurnedOffAndOnAgain", true,
            cmd(kWill, kBinary) + cmd(kWont, kBinary) + cmd(kWill, kBinary),
            cmd(kDo, kBinary)},
        NegotiationCase{
            "OptionTurnedOnAndOffAgainBeforeTheAnswerWasTaken", false,
            cmd(kDo, kEcho) + cmd(kDont, kEcho) + cmd(kWill, kBinary),
            cmd(kWont, kEcho) + cmd(kDo, kBinary)}),
    CaseName());

// A client that turns options on and off without end, faster than the
// answers are taken, leaves at most one answer per option and side.
TEST(TelnetTest, FloodOfRequestsLeavesBoundedAnswers) {
  Telnet t(Telnet::Role::kDoor);
  t.offers();
  std::string flood;
  for (int round = 0; round < 200; ++round)
    for (int option = 0; option < 256; ++option)
      for (char verb : {kDo, kDont, kWill, kWont})
        flood += cmd(verb, static_cast<char>(option));
  EXPECT_EQ(t.receiveAll(flood), "");
  std::string replies = t.takeReplies();
  EXPECT_LE(replies.size(), 512u * 3);
  EXPECT_NE(replies.find(cmd(kWont, kEcho)), std::string::npos);
  EXPECT_EQ(t.receiveAll(cmd(kDo, kEcho) + cmd(kDont, kEcho)), "");
  EXPECT_EQ(t.takeReplies(), cmd(kWont, kEcho));
}

TEST(TelnetTest, TwoDoorsTalkingToEachOtherSettleWithoutALoop) {
  Telnet a(Telnet::Role::kDoor);
  Telnet b(Telnet::Role::kDoor);
  std::string toB = a.offers() + cmd(kWill, kTtype);
  std::string toA = b.offers();
  for (int round = 0; round < 10 && !(toA.empty() && toB.empty()); ++round) {
    EXPECT_EQ(b.receiveAll(toB), "");
    EXPECT_EQ(a.receiveAll(toA), "");
    toB = a.takeReplies();
    toA = b.takeReplies();
  }
  EXPECT_EQ(toA, "");
  EXPECT_EQ(toB, "");
  // Each refuses the other's echo and agrees to the rest.
  EXPECT_FALSE(a.enabledHere(kEcho));
  EXPECT_TRUE(a.enabledHere(kSuppressGoAhead));
  EXPECT_TRUE(a.enabledHere(kBinary));
  EXPECT_TRUE(a.enabledThere(kBinary));
  EXPECT_TRUE(a.enabledThere(kSuppressGoAhead));
  EXPECT_FALSE(a.enabledThere(kEcho));
  EXPECT_FALSE(a.enabledThere(kTtype));
}

TEST(TelnetTest, OffersTakeEffectOnlyOnceAgreed) {
  Telnet t(Telnet::Role::kDoor);
  t.offers();
  EXPECT_FALSE(t.enabledHere(kEcho));
  t.receiveAll(cmd(kDo, kEcho) + cmd(kDont, kBinary) + cmd(kWill, kBinary));
  EXPECT_TRUE(t.enabledHere(kEcho));
  EXPECT_FALSE(t.enabledHere(kBinary));
  EXPECT_TRUE(t.enabledThere(kBinary));
  EXPECT_FALSE(t.enabledHere(kSuppressGoAhead));  // not answered yet
}

TEST(TelnetTest, QuietParserAnswersNothing) {
  Telnet t(Telnet::Role::kQuiet);
  EXPECT_EQ(t.receiveAll(cmd(kWill, kTtype) + cmd(kDo, kEcho) + "x"), "x");
  EXPECT_EQ(t.takeReplies(), "");
  EXPECT_FALSE(t.enabledHere(kEcho));
}

}  // namespace
}  // namespace callroll
