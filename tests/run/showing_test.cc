// The phase numbers that failures during a showing are reported with: the
// showing itself, its carrier tests and its closing clears each have their
// own.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "online/display.h"
#include "platform/fake_platform.h"
#include "run/run.h"

namespace callroll {
namespace {

constexpr const char* kAnsiPath = "LAST.ANS";
const std::string kAnsiOpening = "\x1b[2J\x1b[s{NS\x1b[u           ";

// A bulletin of `rowCount` lines: the opening line, then "row 2" onwards.
std::string bulletinOf(int rowCount) {
  std::string out = kAnsiOpening + "\r\n";
  for (int n = 2; n <= rowCount; ++n) out += "row " + std::to_string(n) + "\r\n";
  return out;
}

struct FailingStep {
  const char* name;
  friend void PrintTo(const FailingStep& c, std::ostream* os) { *os << c.name; }
  const char* op;
  int from;  // the call of `op` that fails
  PhaseNumber phase;
};

class FailingStepTest : public ::testing::TestWithParam<FailingStep> {};

TEST_P(FailingStepTest, IsReportedWithThePhaseOfTheStep) {
  const FailingStep& c = GetParam();
  FakePlatform fake;
  Settings settings;
  settings.ansiBulletinPath = kAnsiPath;
  settings.boardCode2 = "{NS";
  DropInfo drop;
  drop.graphicsMode = "GR";
  ModemPort port{false, "COM2", 764, 766, "2400", ",N,8,1,CS,DS,CD"};
  fake.registers[766] = {0xB0};
  ASSERT_TRUE(fake.platform().line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
  // 30 lines: one MORE prompt after line 29. Line writes: 1 the opening
  // clear, 2 to 30 the first 29 rows, 31 the carrier test's CR, 32 the
  // prompt, 33 and 34 the carrier test's CR and CR 30 8, 35 row 30, 36 the
  // carrier test, 37 and 38 the end prompt, 39 the closing clear.
  fake.files[kAnsiPath] = bulletinOf(30);
  fake.lineInput = {' ', 'x'};
  fake.fail(c.op, fail::kDeviceFault, c.from, 1);
  bool stopRequested = false;
  Showing showing{fake.platform(), settings, drop, port, BulletinPass::kAnsi,
                  kAnsiPath,       &stopRequested, {}};
  std::optional<RunFailure> failure;
  try {
    showList(fake.platform(), showing);
  } catch (const RunFailure& f) {
    failure = f;
  }
  EXPECT_EQ(failure, (RunFailure{fail::kDeviceFault, c.phase}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(
        FailingStep{"BulletinOpen", "files.openRead", 1, PhaseNumber::kShowing},
        FailingStep{"BulletinRead", "file.read", 5, PhaseNumber::kShowing},
        FailingStep{"ConsoleChannelOpen", "channel.open", 1, PhaseNumber::kShowing},
        FailingStep{"ConsoleChannelWrite", "channel.write", 3,
                    PhaseNumber::kShowing},
        FailingStep{"LocalClear", "console.clear", 1, PhaseNumber::kFinishShowing},
        FailingStep{"LineWrite", "line.write", 2, PhaseNumber::kShowing},
        FailingStep{"CarrierTestBeforeThePrompt", "line.write", 31,
                    PhaseNumber::kCarrierTest},
        FailingStep{"MorePrompt", "line.write", 32, PhaseNumber::kShowing},
        FailingStep{"PromptKey", "line.read", 1, PhaseNumber::kShowing},
        FailingStep{"CarrierTestAfterThePrompt", "line.write", 33,
                    PhaseNumber::kCarrierTest},
        FailingStep{"StatusAfterThePrompt", "ports.read", 2, PhaseNumber::kCarrierTest},
        FailingStep{"BytesAfterThePrompt", "line.write", 34, PhaseNumber::kShowing},
        FailingStep{"CarrierTestAfterTheLastLine", "line.write", 36,
                    PhaseNumber::kCarrierTest},
        FailingStep{"EndPrompt", "line.write", 38, PhaseNumber::kShowing},
        FailingStep{"EndKey", "line.read", 2, PhaseNumber::kShowing},
        FailingStep{"ClosingClearOnTheLine", "line.write", 39,
                    PhaseNumber::kFinishShowing},
        FailingStep{"ClosingClearOnTheConsole", "channel.write", 35,
                    PhaseNumber::kFinishShowing},
        FailingStep{"ConsoleChannelClose", "channel.close", 1,
                    PhaseNumber::kFinishShowing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace callroll
