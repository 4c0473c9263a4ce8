// What a run must never lose without a trace: its caller to a local screen
// that cannot be written, itself to memory that runs out, the list to a
// configuration that names one file for both bulletins.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr const char* kCaller = "SAMPLE SYSOP";
constexpr const char* kConfigBox = "Something is WRONG with  CALLROLL.CFG.";

class SilentLossTest : public ScratchBoardTest {
 protected:
  bool listedIn(const char* bulletin) {
    return readWholeFile(board() / bulletin).find(kCaller) != std::string::npos;
  }
  // Replaces configuration line `number` (from 1), comment and all.
  void setConfigLine(int number, const std::string& text) {
    std::string config = readWholeFile(board() / "callroll.cfg");
    size_t start = 0;
    for (int n = 1; n < number; ++n) start = config.find('\n', start) + 1;
    size_t end = config.find_first_of("\r\n", start);
    config.replace(start, end - start, text);
    writeWholeFile(board() / "callroll.cfg", config);
  }
};

TEST_F(SilentLossTest, AScreenThatCannotBeWrittenCostsNoCaller) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Launch launch{board()};
  launch.console = "/dev/full";
  Ending ending = runProgram(launch);
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_TRUE(listedIn("LASTCALL.ANS"));
  EXPECT_TRUE(listedIn("LASTCALL.ASC"));
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
}

// At every address-space limit from one the program cannot even load in to
// one where it runs whole (a program linked with its C++ library loads in
// less than 4 MB), the run ends by itself and leaves its trace: the
// caller listed, a box on the local screen, or a record in the error log.
// Only a process left without room for so much as the exception ends
// without one, quietly. The largest list the configuration allows makes the
// store's memory count.
TEST_F(SilentLossTest, MemoryThatRunsOutEndsInABoxOrARecordNeverInAnAbort) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory fits no address-space limit";
  setConfigLine(6, "32764");
  constexpr rlim_t kStepKb = 128;
  int reacted = 0;  // runs that met running out with a box or a record
  for (rlim_t kb = 2048; kb <= 16384; kb += kStepKb) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    for (const char* name :
         {"LASTCALL.ANS", "LASTCALL.ASC", "Callroll.Err", "console.out"})
      fs::remove(board() / name);
    Launch launch{board()};
    launch.addressSpaceLimit = kb * 1024;
    Ending ending = runProgram(launch);
    ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
    // 127: the loader found no room for the program's libraries; 1: no room
    // was left for anything at all.
    int status = WEXITSTATUS(ending.status);
    if (status == 127 || status == 1) continue;
    EXPECT_EQ(status, 0);
    bool listed = listedIn("LASTCALL.ANS");
    bool boxed = readWholeFile(board() / "console.out").find("CALLROLL") !=
                 std::string::npos;
    bool recorded = !readWholeFile(board() / "Callroll.Err").empty();
    EXPECT_TRUE(listed || boxed || recorded);
    if (!listed && (boxed || recorded)) ++reacted;
  }
  EXPECT_GT(reacted, 0) << "no limit made the run run out of memory";
}

TEST_F(SilentLossTest, BothBulletinsInOneFileThroughALinkShowTheBox) {
  fs::create_symlink("LASTCALL.ASC", board() / "LASTCALL.ANS");
  Ending ending = run();
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_NE(readWholeFile(board() / "console.out").find(kConfigBox),
            std::string::npos);
  EXPECT_FALSE(fs::exists(board() / "LASTCALL.ASC"));
  EXPECT_TRUE(fs::is_symlink(board() / "LASTCALL.ANS"));
}

}  // namespace
}  // namespace callroll
