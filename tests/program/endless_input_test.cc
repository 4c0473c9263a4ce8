// Input files that never end or never open: an endless device or a FIFO
// without a writer in place of the drop file, the configuration or the
// previous ANSI bulletin. The run ends by itself, within bounded memory,
// with the reaction of that file's step.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_names.h"
#include "run/reliability_support.h"

namespace callroll {
namespace {

struct EndlessCase {
  const char* name;
  const char* file;    // the input file, in the board folder
  const char* device;  // what it links to; nullptr: a FIFO without a writer
  const char* box;     // what the local screen must show; nullptr: no check
};

void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }

class EndlessInputTest : public ScratchBoardTest,
                         public ::testing::WithParamInterface<EndlessCase> {};

constexpr long kMemoryAllowanceKb = (kSanitized ? 512 : 64) * 1024;

TEST_P(EndlessInputTest, EndsTheRunByItselfWithinBoundedMemory) {
  const EndlessCase& c = GetParam();
  fs::path file = board() / c.file;
  fs::remove(file);
  if (c.device) {
    if (!fs::exists(c.device)) GTEST_SKIP() << "no " << c.device;
    fs::create_symlink(c.device, file);
  } else {
    ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
  }
  Ending ending = run();
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_LE(ending.maxRssKb, kMemoryAllowanceKb);
  if (c.box) {
    EXPECT_NE(slurp(board() / "console.out").find(c.box), std::string::npos);
  }
}

constexpr const char* kDropBox = " CALLROLL reports it Cannot find ";
constexpr const char* kConfigBox = "Something is WRONG with  CALLROLL.CFG.";

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInputTest,
    ::testing::Values(
        EndlessCase{"DropFileOfEndlessZeros", "DOOR.SYS", "/dev/zero", kDropBox},
        EndlessCase{"DropFileFifoWithoutWriter", "DOOR.SYS", nullptr, kDropBox},
        EndlessCase{"ConfigurationOfEndlessZeros", "callroll.cfg", "/dev/zero",
                    kConfigBox},
        EndlessCase{"ConfigurationFifoWithoutWriter", "callroll.cfg", nullptr,
                    kConfigBox},
        EndlessCase{"PreviousBulletinOfEndlessZeros", "LASTCALL.ANS",
                    "/dev/zero", nullptr},
        EndlessCase{"PreviousBulletinOfAFullDevice", "LASTCALL.ANS", "/dev/full",
                    nullptr},
        EndlessCase{"PreviousBulletinFifoWithoutWriter", "LASTCALL.ANS",
                    nullptr, nullptr}),
    CaseName());

}  // namespace
}  // namespace callroll
