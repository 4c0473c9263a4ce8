// The phase numbers that failures during a showing are reported with: the
// showing itself, its carrier tests and its closing clears each have their
// own, as the run marks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "online/display.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Events = std::vector<std::string>;

constexpr const char* kAnsiPath = "LAST.ANS";
const std::string kAnsiOpening = "\x1b[2J\x1b[s{NS\x1b[u           ";
const std::string kMore = "MORE;(S)top,  or Continue.. ";
const std::string kEnd =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";

// Which call of an operation a step fails at, told by the events of the
// step's showing when nothing fails.
struct Call {
  enum class By { kEvent, kNextAfter, kLastBefore, kCount } by;
  std::string event;  // the event the call makes, or comes after or before
  int nth;            // which such event; with kCount, which call
};

// The call that makes the `nth` event `event`.
Call making(const std::string& event, int nth = 1) {
  return {Call::By::kEvent, event, nth};
}
// The first call of the operation after the event `event`.
Call nextAfter(const std::string& event) {
  return {Call::By::kNextAfter, event, 1};
}
// The last call of the operation before the event `event`.
Call lastBefore(const std::string& event) {
  return {Call::By::kLastBefore, event, 1};
}
// The `nth` call, for an operation that leaves no event (a line read from a
// file).
Call counted(int nth) { return {Call::By::kCount, "", nth}; }

// The number of `call` among the calls of `op` in a run that made `events`,
// or 0 when the events do not hold it.
int callNumber(const Events& events, const std::string& op, const Call& call) {
  if (call.by == Call::By::kCount) return call.nth;
  auto isOp = [&](const std::string& e) {
    return e == op || e.rfind(op + ":", 0) == 0;
  };
  size_t at = 0;
  for (int seen = 0; at < events.size(); ++at)
    if (events[at] == call.event && ++seen == call.nth) break;
  if (at == events.size()) return 0;
  if (call.by == Call::By::kNextAfter) {
    auto next = std::find_if(events.begin() + at + 1, events.end(), isOp);
    if (next == events.end()) return 0;
    at = next - events.begin();
  } else if (call.by == Call::By::kLastBefore) {
    auto last = std::find_if(events.rend() - at, events.rend(), isOp);
    if (last == events.rend()) return 0;
    at = events.rend() - last - 1;
  } else if (!isOp(events[at])) {
    return 0;
  }
  return static_cast<int>(
      std::count_if(events.begin(), events.begin() + at + 1, isOp));
}

// What a remote MORE prompt writes to the line after the carrier test's CR.
const std::string kMoreOnTheLine = "line.write:\r" + kMore;

struct FailingStep {
  const char* name;
  friend void PrintTo(const FailingStep& c, std::ostream* os) { *os << c.name; }
  const char* op;
  Call call;  // the call of `op` that fails
  PhaseNumber phase;
};

// The showing every step fails in: a remote colour caller, 30 lines, so one
// MORE prompt after line 29, a space at that prompt and a key at the end.
struct FailingStepShowing {
  FailingStepShowing() {
    settings.ansiBulletinPath = kAnsiPath;
    settings.boardCode2 = "{NS";
    drop.graphicsMode = "GR";
    fake.registers[766] = {0xB0};
    EXPECT_TRUE(fake.platform().line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
    fake.events.clear();
    std::string bulletin = kAnsiOpening + "\r\n";
    for (int n = 2; n <= 30; ++n)
      bulletin += "row " + std::to_string(n) + "\r\n";
    fake.files[kAnsiPath] = bulletin;
    fake.lineInput = {' ', 'x'};
  }

  // The showing as the run makes it, each step under its phase.
  void show() {
    Showing showing{fake.platform(),     settings,  drop,           port,
                    BulletinPass::kAnsi, kAnsiPath, &stopRequested, {}};
    showList(fake.platform(), showing);
  }

  FakePlatform fake;
  Settings settings;
  DropInfo drop;
  ModemPort port{false, "COM2", 764, 766, "2400", ",N,8,1,CS,DS,CD"};
  bool stopRequested = false;
};

// The events of that showing when nothing fails.
Events eventsWithoutAFault() {
  FailingStepShowing showing;
  showing.show();
  return showing.fake.events;
}

class FailingStepTest : public ::testing::TestWithParam<FailingStep> {};

TEST_P(FailingStepTest, IsReportedWithThePhaseOfTheStep) {
  const FailingStep& c = GetParam();
  const int from = callNumber(eventsWithoutAFault(), c.op, c.call);
  ASSERT_GT(from, 0) << "the showing without a fault has no such call";
  FailingStepShowing showing;
  showing.fake.fail(c.op, fail::kDeviceFault, from, 1);
  std::optional<RunFailure> failure;
  try {
    showing.show();
  } catch (const RunFailure& f) {
    failure = f;
  }
  EXPECT_EQ(failure, (RunFailure{fail::kDeviceFault, c.phase}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(
        FailingStep{"BulletinOpen", "files.openRead",
                    making(std::string("files.openRead:") + kAnsiPath),
                    PhaseNumber::kShowing},
        // The bulletin's fifth line.
        FailingStep{"BulletinRead", "file.read", counted(5),
                    PhaseNumber::kShowing},
        FailingStep{"ConsoleChannelOpen", "channel.open",
                    making("channel.open"), PhaseNumber::kShowing},
        FailingStep{"ConsoleChannelWrite", "channel.write",
                    making("channel.write:row 2\r\r\n"), PhaseNumber::kShowing},
        FailingStep{"LocalClear", "console.clear", making("console.clear"),
                    PhaseNumber::kFinishShowing},
        FailingStep{"LineWrite", "line.write",
                    making("line.write:" + kAnsiOpening + "\n\r"),
                    PhaseNumber::kShowing},
        FailingStep{"CarrierTestBeforeThePrompt", "line.write",
                    lastBefore(kMoreOnTheLine), PhaseNumber::kCarrierTest},
        FailingStep{"MorePrompt", "line.write", making(kMoreOnTheLine),
                    PhaseNumber::kShowing},
        FailingStep{"PromptKey", "line.read", making("line.read: "),
                    PhaseNumber::kShowing},
        FailingStep{"CarrierTestAfterThePrompt", "line.write",
                    nextAfter("line.read: "), PhaseNumber::kCarrierTest},
        FailingStep{"StatusAfterThePrompt", "ports.read",
                    nextAfter("line.read: "), PhaseNumber::kCarrierTest},
        FailingStep{"BytesAfterThePrompt", "line.write",
                    making("line.write:\r\x1e\x08"), PhaseNumber::kShowing},
        FailingStep{"CarrierTestAfterTheLastLine", "line.write",
                    nextAfter("line.write:row 30\n\r"),
                    PhaseNumber::kCarrierTest},
        FailingStep{"EndPrompt", "line.write", making("line.write:" + kEnd),
                    PhaseNumber::kShowing},
        FailingStep{"EndKey", "line.read", making("line.read:x"),
                    PhaseNumber::kShowing},
        // The second clear of each: the first is the opening one.
        FailingStep{"ClosingClearOnTheLine", "line.write",
                    making("line.write:\x1b[2J\r", 2),
                    PhaseNumber::kFinishShowing},
        FailingStep{"ClosingClearOnTheConsole", "channel.write",
                    making("channel.write:\x1b[2J\r\n", 2),
                    PhaseNumber::kFinishShowing},
        FailingStep{"ConsoleChannelClose", "channel.close",
                    making("channel.close"), PhaseNumber::kFinishShowing}),
    CaseName());

}  // namespace
}  // namespace callroll
