// A recovery that cannot create a bulletin (the likeliest mistake of a new
// board: a wrong bulletin path) is logged with phase 300, its code and the
// bulletin's name, and the run ends as before, through its closing steps.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/fake/platform.h"
#include "run/reports.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

std::string recoveryRecord(int code, const std::string& path) {
  return "Error " + numberText(code) + "at line # 300 \r\n(Could not create " +
         path + ")\r\n";
}

// --- Through the fake: the faults a machine cannot make on demand ---------

struct FakeCase {
  const char* name;
  friend void PrintTo(const FakeCase& c, std::ostream* os) { *os << c.name; }
  std::string op;  // fails for ever
  int code;
  const char* path;  // the bulletin named in the log
};

class RecoveryLogFakeTest : public ::testing::TestWithParam<FakeCase> {};

TEST_P(RecoveryLogFakeTest, NamesTheBulletinThatCouldNotBeCreated) {
  const FakeCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255", "40",
                "1", "1", "0", "N", "1", "2", "N", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{1, "COM2:"}});
  fake.registers[766] = {0xB0};
  fake.fail(c.op, c.code);
  callroll::Run run(fake.platform());
  run.execute();
  EXPECT_EQ(fake.files[kLog], recoveryRecord(c.code, c.path));
  // Ended through the closing steps: nothing on the line, no bulletin
  // written but by the recovery.
  EXPECT_TRUE(fake.eventsNamed("line.open").empty());
  EXPECT_TRUE(run.quietRun());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecoveryLogFakeTest,
    ::testing::Values(
        FakeCase{"NoFileDescriptorsLeft", "files.openWrite",
                 fail::kTooManyFiles, kAnsi},
        FakeCase{"AnsiFolderMissing", std::string("files.openWrite:") + kAnsi,
                 fail::kPathNotFound, kAnsi},
        FakeCase{"PlainNotWritable", std::string("files.openWrite:") + kPlain,
                 fail::kPermissionDenied, kPlain},
        FakeCase{"PlainDiskFull", std::string("file.write:") + kPlain,
                 fail::kDiskFull, kPlain}),
    CaseName());

// --- The program on a board whose bulletin paths are wrong ----------------

struct PathCase {
  const char* name;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
  // Configuration lines 3 (plain) and 4 (ANSI), relative to the board.
  std::string plain;
  std::string ansi;
  int code;
  bool plainNamed;  // the plain bulletin is the one named, else the ANSI one
  bool readOnlyBoard = false;
  bool noLock = false;  // no lock of any kind can be had for the ANSI path
};

class RecoveryLogTest : public ScratchBoardTest,
                        public ::testing::WithParamInterface<PathCase> {};

TEST_P(RecoveryLogTest, IsLoggedOnTheFirstRun) {
  const PathCase& c = GetParam();
  fs::create_directory(board() / "folder");
  fs::remove(board() / "LASTCALL.ANS");
  fs::remove(board() / "LASTCALL.ASC");
  writeWholeFile(board() / "callroll.cfg",
                 sampleConfiguration({{3, c.plain}, {4, c.ansi}}));
  bool asNobody = false;
  if (c.readOnlyBoard) {
    // The log goes to the working folder, the bulletins to a read-only one.
    asNobody = geteuid() == 0;
    fs::permissions(board(), fs::perms::all);
    for (const char* name : {"DOOR.SYS", "callroll.cfg"})
      fs::permissions(board() / name, fs::perms::all);
    fs::permissions(board() / "folder",
                    fs::perms::owner_read | fs::perms::owner_exec |
                        fs::perms::others_read | fs::perms::others_exec);
  }
  Ending ending = runProgram({board(), RLIM_INFINITY, asNobody});
  if (asNobody && WEXITSTATUS(ending.status) == 127)
    GTEST_SKIP() << "running as root and cannot become user " << kNobody;
  ASSERT_TRUE(ending.endedByItself());
  const std::string named = c.plainNamed ? c.plain : c.ansi;
  std::string shown = named;
  for (char& ch : shown)
    if (ch == '\0') ch = '?';
  // A lock that cannot be made beside the bulletins is logged before. A
  // path no file can have gets no lock at all: the caller is left pending,
  // which fails too, and that is what the log says.
  if (c.noLock) {
    EXPECT_EQ(readWholeFile(board() / "Callroll.Err")
                  .rfind("Error " + numberText(c.code) +
                             "at line # 400 \r\n(Could not leave the caller "
                             "pending in " +
                             shown + ".pending.",
                         0),
              0u)
        << readWholeFile(board() / "Callroll.Err");
    return;
  }
  EXPECT_EQ(withoutLockRecord(readWholeFile(board() / "Callroll.Err")),
            recoveryRecord(c.code, shown));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecoveryLogTest,
    ::testing::Values(PathCase{"PlainPathAFolder", "folder", "LASTCALL.ANS",
                               fail::kPathFileAccessError, true},
                      PathCase{"PlainInAMissingFolder", "missing/LASTCALL.ASC",
                               "LASTCALL.ANS", fail::kPathNotFound, true},
                      PathCase{"AnsiPathAFolder", "LASTCALL.ASC", "folder",
                               fail::kPathFileAccessError, false},
                      PathCase{"AnsiInAReadOnlyFolder", "folder/LASTCALL.ASC",
                               "folder/LASTCALL.ANS", fail::kPermissionDenied,
                               false, true},
                      PathCase{"NulInTheAnsiPath", "LASTCALL.ASC",
                               std::string("LAST\0CALL.ANS", 13),
                               fail::kBadFileName, false, false, true}),
    CaseName());

}  // namespace
}  // namespace callroll
