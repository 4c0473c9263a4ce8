// A run over a line that gathers its output (buffered_line.h), as the
// systems' lines do: a write that fails is still the failure of the step
// that wrote, where no wait for a key follows it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/buffered_line.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/board_files.h"
#include "support/case_name.h"

namespace callroll {
namespace {

struct GatheredCase {
  const char* name;
  friend void PrintTo(const GatheredCase& c, std::ostream* os) {
    *os << c.name;
  }
  const char* showList;  // configuration line 13
  int failingWrite;      // the first of the gathered writes that fails
  const char* log;
};

class GatheredLineTest : public ::testing::TestWithParam<GatheredCase> {};

TEST_P(GatheredLineTest, AFailedWriteIsTheFailureOfTheStepThatWrote) {
  const GatheredCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] = boardConfiguration({{13, c.showList}});
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {20, "GR"}});
  fake.registers[766] = {0xB0};
  fake.registers[764] = {0x0A};
  fake.time = ClockTime{1, 5, 9, 5};
  fake.fail("line.write", fail::kDeviceIoError, c.failingWrite);
  Platform& p = fake.platform();
  BufferedLine gathered(p.line);
  Platform node{p.files, gathered, p.ports, p.console, p.clock, p.environment};
  callroll::Run(node).execute();
  EXPECT_EQ(fake.files.count(kLog) ? fake.files[kLog] : "", c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, GatheredLineTest,
    ::testing::Values(
        // The carrier test's CR of pass Ansi, with no showing after it.
        GatheredCase{"TheCarrierTestsCr", "N", 1,
                     "Error  57 at line # 800 \r\n"},
        // A short list: the first write is the carrier test's CR, the
        // second the page up to the end prompt, the third the clears.
        GatheredCase{"ThePageUpToTheEndPrompt", "Y", 2,
                     "Error  57 at line # 910 \r\n"},
        GatheredCase{"TheClearsAfterTheShowing", "Y", 3,
                     "Error  57 at line # 500 \r\n"
                     "(Possibly in use on other Node ?)\r\n"}),
    CaseName());

}  // namespace
}  // namespace callroll
