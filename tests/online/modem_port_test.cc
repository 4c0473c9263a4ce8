#include "online/modem_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Events = std::vector<std::string>;

class ModemPortTest : public ::testing::Test {
 protected:
  ModemPortTest() {
    drop.port = "COM2:";
    drop.connectRate = "2400";
    drop.dataBits = "8";
    drop.lockedRate = "38400";
    // Status reads of the built-in ports and of the port-file addresses
    // below find a carrier unless a test says otherwise.
    for (std::uint16_t address : {1022, 766, 1006, 742})
      fake.registers[address] = {0xB0};
  }

  // The steps of setting up the caller's line, in the order the run takes
  // them after each pass.
  void open() {
    if (fake.platform().line.isOpen())
      throwIfFailed(fake.platform().line.close());
    PortSource source = choosePort(drop, &port, lineNamed);
    if (source == PortSource::kLocal) return;
    if (source == PortSource::kPortFile)
      readPortFile(fake.platform().files, &port);
    setLineParameters(drop, settings, &port);
    throwIfFailed(fake.platform().line.open(lineDescriptor(port)));
    checkCarrier(fake.platform(), port);
  }

  // What open() reported, or nothing when it returned or lost the carrier.
  std::optional<Failure> openFailure() {
    try {
      open();
    } catch (const Failure& failure) {
      return failure;
    } catch (const CarrierLost&) {
    }
    return std::nullopt;
  }

  FakePlatform fake;
  DropInfo drop;
  Settings settings;
  ModemPort port;
  bool lineNamed = false;  // the command line names the caller's line
};

struct LineSetUp {
  const char* name;
  friend void PrintTo(const LineSetUp& c, std::ostream* os) { *os << c.name; }
  std::string port, connectRate, dataBits;
  bool useLockedRate;
  const char* portFile;  // contents of the port's ".Def" file, or none
  std::string descriptor;
  std::uint16_t control, status;
};

class LineSetUpTest : public ModemPortTest,
                      public ::testing::WithParamInterface<LineSetUp> {};

TEST_P(LineSetUpTest, OpensTheDescriptorAndTestsTheCarrierOnce) {
  const LineSetUp& c = GetParam();
  drop.port = c.port;
  drop.connectRate = c.connectRate;
  drop.dataBits = c.dataBits;
  settings.useLockedRate = c.useLockedRate;
  if (c.portFile)
    fake.files[drop.port == "COM4:" ? "Com4.Def" : "Com3.Def"] = c.portFile;

  open();

  Events lineAndPorts;
  for (const auto& e : fake.events)
    if (e.rfind("line.", 0) == 0 || e.rfind("ports.", 0) == 0)
      lineAndPorts.push_back(e);
  Events expected = {"line.open:" + c.descriptor, "line.write:\r"};
  if (c.status != 0)
    expected.push_back("ports.read:" + std::to_string(c.status));
  EXPECT_EQ(lineAndPorts, expected);
  EXPECT_FALSE(port.isLocal);
  EXPECT_EQ(port.controlRegister, c.control);
  EXPECT_EQ(port.statusRegister, c.status);
  EXPECT_TRUE(fake.platform().line.isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, LineSetUpTest,
    ::testing::Values(
        LineSetUp{"Com2EightBits", "COM2:", " 2400", "8", false, nullptr,
                  "COM2:2400,N,8,1,CS,DS,CD", 764, 766},
        LineSetUp{"Com1SevenBits", "COM1:", "9600", "7", false, nullptr,
                  "COM1:9600,E,7,1,CS,DS,CD", 1020, 1022},
        LineSetUp{"OnlyTheFirstCharacterOfTheDataBitsCounts", "COM2:", "2400",
                  "8N1", false, nullptr, "COM2:2400,N,8,1,CS,DS,CD", 764, 766},
        LineSetUp{"EmptyDataBitsLeaveTheFramingOut", "COM2:", "2400", "", false,
                  nullptr, "COM2:2400", 764, 766},
        LineSetUp{"OtherDataBitsLeaveTheFramingOut", "COM2:", "2400", "N",
                  false, nullptr, "COM2:2400", 764, 766},
        LineSetUp{"TrailingBlanksOfTheSpeedStay", "COM2:", "  2400 ", "8",
                  false, nullptr, "COM2:2400 ,N,8,1,CS,DS,CD", 764, 766},
        LineSetUp{"LockedRateReplacesTheConnectRate", "COM2:", "2400", "8",
                  true, nullptr, "COM2:38400,N,8,1,CS,DS,CD", 764, 766},
        LineSetUp{"Com3FileOnTwoLines", "COM3:", "2400", "8", false,
                  "1004\r\n1006\r\n", "Com3:2400,N,8,1,CS,DS,CD", 1004, 1006},
        LineSetUp{"Com3FileOnOneLineWithAComma", "COM3:", "2400", "8", false,
                  "1004,1006", "Com3:2400,N,8,1,CS,DS,CD", 1004, 1006},
        LineSetUp{"Com4FileWithBlanksEmptyLinesAndTrailingText",
                  "COM4:", "2400", "8", false, "\r\n  740 , 742 x\r\njunk\r\n",
                  "Com4:2400,N,8,1,CS,DS,CD", 740, 742},
        LineSetUp{"FileNumbersEndAtABlank", "COM3:", "2400", "8", false,
                  "1004 1006", "Com3:2400,N,8,1,CS,DS,CD", 1004, 1006},
        // A port outside the table has no name and no registers: the real
        // port refuses the descriptor; should one accept it, no register is
        // read.
        LineSetUp{"LowerCasePortIsUnlisted", "com1:", "2400", "8", false,
                  nullptr, ":2400,N,8,1,CS,DS,CD", 0, 0},
        // Boards that write the port "in DOS format" leave the colon out.
        LineSetUp{"PortWithoutColonIsThePortWithIt", "COM1", "2400", "8", false,
                  nullptr, "COM1:2400,N,8,1,CS,DS,CD", 1020, 1022},
        LineSetUp{"SecondPortWithoutColonIsThePortWithIt", "COM2", "2400", "8",
                  false, nullptr, "COM2:2400,N,8,1,CS,DS,CD", 764, 766},
        LineSetUp{"PortWithTrailingBlankIsUnlisted", "COM1: ", "2400", "8",
                  false, nullptr, ":2400,N,8,1,CS,DS,CD", 0, 0},
        LineSetUp{"Com5IsUnlisted", "COM5:", "2400", "8", false, nullptr,
                  ":2400,N,8,1,CS,DS,CD", 0, 0}),
    CaseName());

// With a line the command line names, the caller is on it whatever the drop
// file's port says: a local log-on and a port outside the table are the
// first port, whose registers the line serves; a listed port stays.
struct NamedLine {
  const char* name;
  friend void PrintTo(const NamedLine& c, std::ostream* os) { *os << c.name; }
  std::string port;
  std::string descriptor;
  std::uint16_t status;
};

class NamedLineTest : public ModemPortTest,
                      public ::testing::WithParamInterface<NamedLine> {};

TEST_P(NamedLineTest, TheCallerIsRemoteOnTheNamedLine) {
  const NamedLine& c = GetParam();
  drop.port = c.port;
  lineNamed = true;
  open();
  EXPECT_FALSE(port.isLocal);
  EXPECT_EQ(fake.events, (Events{"line.open:" + c.descriptor, "line.write:\r",
                                 "ports.read:" + std::to_string(c.status)}));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NamedLineTest,
    ::testing::Values(
        NamedLine{"LocalPortWithColon", "COM0:", "COM1:2400,N,8,1,CS,DS,CD",
                  1022},
        NamedLine{"LocalPortWithoutColon", "COM0", "COM1:2400,N,8,1,CS,DS,CD",
                  1022},
        NamedLine{"FirstPortWithoutColon", "COM1", "COM1:2400,N,8,1,CS,DS,CD",
                  1022},
        NamedLine{"FirstPort", "COM1:", "COM1:2400,N,8,1,CS,DS,CD", 1022},
        NamedLine{"SecondPortStays", "COM2:", "COM2:2400,N,8,1,CS,DS,CD", 766},
        NamedLine{"UnlistedPort", "com1:", "COM1:2400,N,8,1,CS,DS,CD", 1022},
        NamedLine{"EmptyPort", "", "COM1:2400,N,8,1,CS,DS,CD", 1022}),
    CaseName());

TEST_F(ModemPortTest, WithoutANamedLineALocalPortWithoutColonIsLocal) {
  drop.port = "COM0";
  open();
  EXPECT_TRUE(port.isLocal);
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(ModemPortTest, LocalCallerOpensNothingAndTouchesNoRegister) {
  drop.port = "COM0:";
  open();
  EXPECT_TRUE(port.isLocal);
  EXPECT_TRUE(fake.events.empty());
  EXPECT_EQ(port.controlRegister, 0);
  EXPECT_EQ(port.baseName, "");
}

TEST_F(ModemPortTest, SecondOpeningClosesTheLineAndReopensItTheSameWay) {
  drop.port = "COM3:";
  fake.files["Com3.Def"] = "1004\r\n1006\r\n";
  open();
  fake.events.clear();
  open();
  EXPECT_EQ(fake.events,
            (Events{"line.close", "files.openRead:Com3.Def",
                    "file.close:Com3.Def", "line.open:Com3:2400,N,8,1,CS,DS,CD",
                    "line.write:\r", "ports.read:1006"}));
}

TEST_F(ModemPortTest, FailingOpenIsReportedWithItsCode) {
  fake.fail("line.open", fail::kBadFileName);
  EXPECT_EQ(openFailure(), (Failure{fail::kBadFileName}));
}

TEST_F(ModemPortTest, FailingCloseOfThePreviousLineIsReportedWithItsCode) {
  ASSERT_TRUE(fake.platform().line.open("COM2:2400").ok());
  fake.fail("line.close", fail::kDeviceFault);
  EXPECT_EQ(openFailure(), (Failure{fail::kDeviceFault}));
}

struct BadPortFile {
  const char* name;
  friend void PrintTo(const BadPortFile& c, std::ostream* os) { *os << c.name; }
  const char* contents;  // nullptr: no file
  int code;
  std::uint16_t control;  // controlRegister afterwards
};

class BadPortFileTest : public ModemPortTest,
                        public ::testing::WithParamInterface<BadPortFile> {};

TEST_P(BadPortFileTest, FailsBeforeAnythingGoesOnTheLine) {
  const BadPortFile& c = GetParam();
  drop.port = "COM3:";
  if (c.contents) fake.files["Com3.Def"] = c.contents;
  EXPECT_EQ(openFailure(), (Failure{c.code}));
  EXPECT_EQ(port.baseName, "Com3");
  EXPECT_EQ(port.controlRegister, c.control);
  EXPECT_EQ(port.statusRegister, 0);
  EXPECT_TRUE(fake.eventsNamed("line.open").empty());
  EXPECT_TRUE(fake.eventsNamed("ports.read").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadPortFileTest,
    ::testing::Values(
        BadPortFile{"Missing", nullptr, fail::kFileNotFound, 0},
        BadPortFile{"Empty", "", fail::kInputPastEnd, 0},
        BadPortFile{"OnlyBlankLines", "  \r\n\r\n", fail::kInputPastEnd, 0},
        // The one number read is kept, so the exit still raises DTR there.
        BadPortFile{"OneNumber", "1004\r\n", fail::kInputPastEnd, 1004},
        BadPortFile{"OneNumberAndAComma", "1004,", fail::kInputPastEnd, 1004},
        // Address 0 is never accessed: a field that reads as 0 leaves the
        // file not defined properly.
        BadPortFile{"FirstNumberZero", "0,1006", fail::kIllegalFunctionCall, 0},
        BadPortFile{"FirstFieldNotANumber", "COM3,1006",
                    fail::kIllegalFunctionCall, 0},
        BadPortFile{"SecondNumberZero", "1004,0", fail::kIllegalFunctionCall,
                    1004},
        BadPortFile{"EmptyFieldBetweenCommas", "1004,,1006",
                    fail::kIllegalFunctionCall, 1004},
        BadPortFile{"AddressBeyond16Bits", "65536,1006", fail::kOverflow, 0},
        BadPortFile{"NegativeAddress", "-4,1006", fail::kOverflow, 0}),
    CaseName());

TEST_F(ModemPortTest, FailingReadOfThePortFileKeepsTheFirstAddress) {
  drop.port = "COM4:";
  fake.files["Com4.Def"] = "740\r\n742\r\n";
  fake.fail("file.read:Com4.Def", fail::kDeviceIoError, 2);
  EXPECT_EQ(openFailure(), (Failure{fail::kDeviceIoError}));
  EXPECT_EQ(port.controlRegister, 740);
}

TEST_F(ModemPortTest, PortFileIsTakenWithItsWholeAddressesAndReadAnewEachTime) {
  drop.port = "COM3:";
  fake.files["Com3.Def"] = "1004.9,1006";
  open();
  EXPECT_EQ(port.controlRegister, 1004);
  fake.files["Com3.Def"] = "740,742";
  open();
  EXPECT_EQ(port.controlRegister, 740);
  EXPECT_EQ(port.statusRegister, 742);
}

struct CarrierCase {
  const char* name;
  friend void PrintTo(const CarrierCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t status;
  bool present;
};

class CarrierTest : public ModemPortTest,
                    public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierTest, OnlyAStatusAbove128IsACarrier) {
  fake.registers[766] = {GetParam().status};
  bool wentToExit = false;
  try {
    open();
  } catch (const CarrierLost&) {
    wentToExit = true;
  }
  EXPECT_EQ(wentToExit, !GetParam().present);
  EXPECT_EQ(fake.lineBytes(), "\r");
  EXPECT_TRUE(fake.platform().line.isOpen());
  if (GetParam().present) {
    EXPECT_TRUE(fake.eventsNamed("console.write").empty());
  } else {
    Events tail(fake.events.end() - 3, fake.events.end());
    EXPECT_EQ(tail, (Events{"console.window", "console.clear",
                            "console.write:\r\n\r\n\r\n\r\n"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Status, CarrierTest,
    ::testing::Values(CarrierCase{"Status128IsNoCarrier", 128, false},
                      CarrierCase{"Status129IsACarrier", 129, true},
                      CarrierCase{"StatusB0IsACarrier", 0xB0, true},
                      CarrierCase{"Status30IsNoCarrier", 0x30, false},
                      CarrierCase{"StatusZeroIsNoCarrier", 0, false}),
    CaseName());

TEST_F(ModemPortTest, CarrierTestDoesNothingForALocalCaller) {
  port.isLocal = true;
  port.statusRegister = 766;
  checkCarrier(fake.platform(), port);
  EXPECT_TRUE(fake.events.empty());
}

TEST_F(ModemPortTest, CarrierTestFailuresAreRaisedUnderPhase800) {
  for (const char* op : {"line.write", "ports.read"}) {
    FakePlatform other;
    ASSERT_TRUE(other.platform().line.open("COM2:").ok());
    other.fail(op, fail::kDeviceFault);
    ModemPort remote{false, "COM2", 764, 766, "2400", ""};
    try {
      checkCarrier(other.platform(), remote);
      ADD_FAILURE() << op << " did not fail";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, (Failure{fail::kDeviceFault})) << op;
    }
  }
}

struct ReadCase {
  const char* name;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> input;
  std::vector<std::uint8_t> status;  // successive status reads
  std::uint16_t statusRegister;
  std::optional<char> result;
  int statusReads;
};

class ReadLineCharTest : public ModemPortTest,
                         public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLineCharTest, WaitsForACharacterWhileTheCarrierHolds) {
  const ReadCase& c = GetParam();
  ASSERT_TRUE(fake.platform().line.open("COM2:").ok());
  fake.lineInput.assign(c.input.begin(), c.input.end());
  fake.registers[766].assign(c.status.begin(), c.status.end());
  ModemPort remote{false, "COM2", 764, c.statusRegister, "2400", ""};
  EXPECT_EQ(readLineChar(fake.platform(), remote), c.result);
  EXPECT_EQ(static_cast<int>(fake.eventsNamed("ports.read").size()),
            c.statusReads);
}

constexpr int kSilence = FakePlatform::kSilence;
constexpr int kHangUp = FakePlatform::kHangUp;

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadLineCharTest,
    ::testing::Values(
        ReadCase{"CharacterAtOnce", {'x'}, {0xB0}, 766, 'x', 0},
        ReadCase{"CharacterAfterQuietSpells",
                 {kSilence, kSilence, 'y'},
                 {0xB0},
                 766,
                 'y',
                 2},
        ReadCase{"CarrierGoesWhileWaiting",
                 {kSilence, kSilence, 'y'},
                 {0xB0, 0x30},
                 766,
                 std::nullopt,
                 2},
        ReadCase{"HangUp", {kHangUp, 'y'}, {0xB0}, 766, std::nullopt, 0},
        ReadCase{"NoStatusRegisterWaitsOnTheLineAlone",
                 {kSilence, kSilence, 'z'},
                 {0},
                 0,
                 'z',
                 0}),
    CaseName());

// The limit counts from the start of each wait, on the platform's clock,
// whatever it read before; a character within it ends the wait as usual.
struct IdleCase {
  const char* name;
  friend void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }
  long long clockAtStart;
  std::vector<int> input;
  std::uint16_t statusRegister;
  bool leaves;  // the caller counts as gone
  int reads;
};

class IdleReadTest : public ModemPortTest,
                     public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleReadTest, LeavesAsForALostCarrierAfterTheLimit) {
  const IdleCase& c = GetParam();
  ASSERT_TRUE(fake.platform().line.open("COM2:").ok());
  fake.elapsedMs = c.clockAtStart;
  fake.lineInput.assign(c.input.begin(), c.input.end());
  fake.registers[766] = {0xB0};
  ModemPort remote{false, "COM2", 764, c.statusRegister, "2400", ""};
  // Three waits of 50 ms fill the limit of 150 ms.
  bool left = false;
  try {
    EXPECT_EQ(readLineChar(fake.platform(), remote, 3 * kCarrierPollMs),
              std::optional<char>('k'));
  } catch (const CarrierLost&) {
    left = true;
  }
  EXPECT_EQ(left, c.leaves);
  EXPECT_EQ(static_cast<int>(fake.eventsNamed("line.read").size()), c.reads);
  if (c.leaves) {
    EXPECT_EQ(
        std::vector<std::string>(fake.events.end() - 3, fake.events.end()),
        (std::vector<std::string>{"console.window", "console.clear",
                                  "console.write:\r\n\r\n\r\n\r\n"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Idle, IdleReadTest,
    ::testing::Values(IdleCase{"CharacterJustWithinTheLimit",
                               0,
                               {kSilence, kSilence, 'k'},
                               766,
                               false,
                               3},
                      IdleCase{"NoCharacterWithinTheLimit",
                               0,
                               {kSilence, kSilence, kSilence, 'k'},
                               766,
                               true,
                               3},
                      IdleCase{"ClockFarOnBeforeTheWait",
                               1000000000,
                               {kSilence, kSilence, kSilence, 'k'},
                               766,
                               true,
                               3},
                      IdleCase{"NoStatusRegister",
                               0,
                               {kSilence, kSilence, kSilence, 'k'},
                               0,
                               true,
                               3}),
    CaseName());

// A line that reports its own hang-up is waited on once, for the whole
// idle limit, with no look at the register in between.
TEST_F(ModemPortTest, LineReportingItsHangUpIsWaitedOnOnceUpToTheLimit) {
  ASSERT_TRUE(fake.platform().line.open("COM2:").ok());
  fake.statusFollowsLine = true;
  fake.registers[766] = {0xB0};
  fake.lineInput = {kSilence};
  fake.events.clear();
  ModemPort remote{false, "COM2", 764, 766, "2400", ""};
  EXPECT_THROW(readLineChar(fake.platform(), remote, 60000), CarrierLost);
  EXPECT_EQ(fake.elapsedMs, 60000);
  EXPECT_EQ(fake.eventsNamed("line.read").size(), 1u);
  EXPECT_EQ(fake.events.front(), "line.read:timeout");
}

TEST_F(ModemPortTest, LineReportingItsHangUpGivesTheKeyOfItsOneWait) {
  ASSERT_TRUE(fake.platform().line.open("COM2:").ok());
  fake.statusFollowsLine = true;
  fake.registers[766] = {0xB0};
  fake.lineInput = {'k'};
  ModemPort remote{false, "COM2", 764, 766, "2400", ""};
  EXPECT_EQ(readLineChar(fake.platform(), remote, 60000),
            std::optional<char>('k'));
  EXPECT_TRUE(fake.eventsNamed("ports.read").empty());
}

// The end of the run's time ends a wait before the idle limit would, with
// no key and without the lost carrier's screen; no wait outlasts it.
TEST_F(ModemPortTest, TheEndOfTheRunsTimeEndsTheWaitWithoutAKey) {
  struct Case {
    const char* name;
    bool followsLine;
    long long endsAtMs;
    long long clockAfter;
    size_t reads;
  };
  const Case cases[] = {
      {"polled, in the third wait", false, 120, 120, 3},
      {"one wait, cut to the end", true, 7000, 7000, 1},
      {"already reached: no read", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform board;
    ASSERT_TRUE(board.platform().line.open("COM2:").ok());
    board.statusFollowsLine = c.followsLine;
    board.registers[766] = {0xB0};
    board.lineInput.assign(10, kSilence);
    board.lineInput.push_back('k');
    board.events.clear();
    ModemPort remote{false, "COM2", 764, 766, "2400", ""};
    EXPECT_EQ(readLineChar(board.platform(), remote, 60000, c.endsAtMs),
              std::nullopt);
    EXPECT_EQ(board.elapsedMs, c.clockAfter);
    EXPECT_EQ(board.eventsNamed("line.read").size(), c.reads);
    EXPECT_TRUE(board.eventsNamed("console.window").empty());
  }
}

TEST_F(ModemPortTest, FailingReadIsReportedWithItsCode) {
  ASSERT_TRUE(fake.platform().line.open("COM2:").ok());
  fake.fail("line.read", fail::kDeviceIoError);
  ModemPort remote{false, "COM2", 764, 766, "2400", ""};
  try {
    readLineChar(fake.platform(), remote);
    ADD_FAILURE() << "the read did not fail";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, (Failure{fail::kDeviceIoError}));
  }
}

}  // namespace
}  // namespace callroll
