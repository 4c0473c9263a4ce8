// The list beyond the board, end to end: --html and --json beside a run,
// --print on its own, and the page in a real browser.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "program/printing.h"
#include "support/case_name.h"
#include "support/posix/other_user.h"

namespace callroll {
namespace {

// Runs the built program in scratch copies of the sample board and compares what it writes or
// prints with the bulletins of the same run. A log-on adds a caller to LASTCALL.ANS; the page, the
// JSON and the --print output are then held against that list or against each other. Later tests
// damage the configuration or the list before printing, or make the page's path unwritable or a
// link, and check the exit status, the messages and the files left behind. The browser test and
// the JSON comparison hand over to Python scripts and are skipped where their tools are missing.
const char* const kScripts = CALLROLL_SOURCE_DIR "/tests/program/scripts/";

// Names that the forms must escape or that the bulletins turn into "?".
const std::vector<std::string> kHardNames = {
    "<img src=x onerror=alert(1)>", "\"},{\"", "J\x94rg & <b>Sons</b>",
    "BELL\x07 AND \xC8 BORDER", "'single' \\ back"};

class ListFormsProgramTest : public ::testing::Test {
 protected:
  // The copied board starts with no callers, so the list holds just those a test logs on itself.
  void SetUp() override { copySampleBoard(board()); }
  fs::path board() const { return scratch.path(); }

  // One log-on of `name` with `arguments` beside the run.
  void logOn(const std::string& name,
             const std::vector<std::string>& arguments) {
    writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, name}}));
    Printed run = runPrinting(board(), arguments, board() / "console.out");
    // A failed ASSERT leaves only logOn, not the test that called it, and needs a function
    // returning void.
    ASSERT_TRUE(WIFEXITED(run.status)) << name;
  }
  // Leaves the exit status to the caller, since some tests look at it and others only at the
  // output.
  Printed print(const std::string& form) {
    return runPrinting(board(), {"--print", form}, board() / "console.out");
  }

  Scratch scratch;
};

// The name goes to the shell as it stands, so it must be a plain command name. The shell's own
// lookup ends with status 0 only when the command is found.
bool have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) ==
         0;
}

// Gives the script's exit code, or -1 when it was ended by a signal or could not be started, so a
// comparison with 0 fails in those cases too.
int runScript(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ListFormsProgramTest,
       PrintTextIsThePlainBulletinInUtf8AndTouchesNothing) {
  // The list now holds markup, quotes, a CP437 letter, a control code and code 200, which also
  // draws the bulletin's bottom line.
  for (const std::string& name : kHardNames) logOn(name, {});
  std::string plain = readWholeFile(board() / "LASTCALL.ASC");
  // The log-ons may leave the lock file behind. With it gone before the folder is listed, a lock
  // taken by --print would show up as a new entry.
  fs::remove(board() / "LASTCALL.ANS.lck");
  std::vector<std::string> before = entries(board());
  std::string ansi = readWholeFile(board() / "LASTCALL.ANS");

  Printed printed = print("text");
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 0);
  EXPECT_EQ(printed.err, "");
  // Must stay an ASSERT: on an empty bulletin substr(0, 1) gives an empty string and stops the
  // test here, while substr(1) below would throw.
  ASSERT_EQ(plain.substr(0, 1), "\f");  // the sample board has no board code
  // The printed text is the bulletin without its leading form feed, turned from CP437 into UTF-8.
  EXPECT_EQ(printed.out, utf8FromCp437(plain.substr(1)));
  // Code 7 and code 200 in the name both come out as "?", so a name cannot draw a border of its
  // own.
  EXPECT_NE(printed.out.find("BELL? AND ? BORDER"), std::string::npos);
  // No caller recorded, no lock file, no screen, no log.
  EXPECT_EQ(entries(board()), before);
  EXPECT_EQ(readWholeFile(board() / "LASTCALL.ANS"), ansi);
}

TEST_F(ListFormsProgramTest,
       TheJsonParsedBackIsThePlainBulletinsListCellForCell) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const std::string& name : kHardNames)
    logOn(name, {"--json", "list.json"});
  logOn("LAST CALLER", {"--json", "list.json"});
  // The std::string has to come first, because a literal and the pointer kScripts cannot be added.
  // The paths reach the shell unquoted, so the scratch folder's path must hold no spaces.
  EXPECT_EQ(runScript(std::string("python3 ") + kScripts + "json_check.py " +
                      (board() / "list.json").string() + " " +
                      (board() / "LASTCALL.ASC").string()),
            0);
  Printed printed = print("json");
  // The run and the later --print must give the same bytes, so neither may put anything into the
  // JSON that changes with the moment of writing.
  EXPECT_EQ(printed.out, readWholeFile(board() / "list.json"));
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
}

TEST_F(ListFormsProgramTest, PrintHtmlIsThePageTheRunWrote) {
  logOn("FIRST", {"--html", "page.html"});
  // The second run writes over the first one's page, so the comparison is with a page made from a
  // list that already held a caller.
  logOn("SECOND", {"--html", "page.html"});
  Printed printed = print("html");
  EXPECT_EQ(WEXITSTATUS(printed.status), 0);
  EXPECT_EQ(printed.out, readWholeFile(board() / "page.html"));
}

TEST_F(ListFormsProgramTest, ARelativePageIsTakenFromTheFolderTheRunStartedIn) {
  // The configuration goes into "node" while the run starts in the board folder, so the two
  // possible bases for a relative path differ. Taken from the configuration's folder, the page
  // would be node/www/p.html, and no such folder exists.
  fs::create_directory(board() / "node");
  fs::create_directory(board() / "www");
  writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, "ELSEWHERE"}}));
  fs::copy(board() / "callroll.cfg", board() / "node" / "callroll.cfg");
  Printed run = runPrinting(board(),
                            {"-c", "node/callroll.cfg", "--html", "www/p.html",
                             (board() / "DOOR.SYS").string()},
                            board() / "console.out");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_NE(readWholeFile(board() / "www" / "p.html").find("ELSEWHERE"),
            std::string::npos);
  // The bulletins, unlike the page, go beside the configuration.
  EXPECT_TRUE(fs::exists(board() / "node" / "LASTCALL.ANS"));
}

struct PrintFault {
  const char* name;
  // Changes a board that already has a list of two callers. Being a plain function pointer, it
  // takes only lambdas without captures.
  void (*damage)(const fs::path& board);
  // The whole of standard error, line end included.
  const char* error;
};

// GoogleTest finds this by the argument's namespace and shows the case's name in its messages
// instead of the raw bytes.
void PrintTo(const PrintFault& c, std::ostream* os) { *os << c.name; }

class PrintFaultTest : public ::testing::TestWithParam<PrintFault> {};

TEST_P(PrintFaultTest, IsOneLineOnStandardErrorWithStatusOneAndNoBox) {
  Scratch scratch;
  copySampleBoard(scratch.path());
  writeWholeFile(scratch.path() / "LASTCALL.ANS",
                 bulletinListing(BulletinPass::kAnsi, {"A", "B"}));
  GetParam().damage(scratch.path());
  // Listed after the damage, which may itself remove a file. No run came before, so a screen file,
  // lock or log made by any of the three forms would be an extra entry below.
  std::vector<std::string> before = entries(scratch.path());
  for (const char* form : {"text", "json", "html"}) {
    Printed printed = runPrinting(scratch.path(), {"--print", form},
                                  scratch.path() / "console.out");
    ASSERT_TRUE(WIFEXITED(printed.status));
    EXPECT_EQ(WEXITSTATUS(printed.status), 1);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, GetParam().error);
  }
  EXPECT_EQ(entries(scratch.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrintFaultTest,
    ::testing::Values(
        PrintFault{"NoConfiguration",
                   [](const fs::path& b) { fs::remove(b / "callroll.cfg"); },
                   "callroll: cannot read the configuration callroll.cfg "
                   "(code 53)\n"},
        PrintFault{"ShortConfiguration",
                   [](const fs::path& b) {
                     // The file can be opened but ends too soon, which gives code 62 where a
                     // missing file gives 53.
                     writeWholeFile(b / "callroll.cfg", "x\r\n");
                   },
                   "callroll: cannot read the configuration callroll.cfg "
                   "(code 62)\n"},
        PrintFault{"NoStore",
                   [](const fs::path& b) { fs::remove(b / "LASTCALL.ANS"); },
                   "callroll: cannot read the list of callers in LASTCALL.ANS "
                   "(code 53)\n"},
        PrintFault{"StoreRecreatedEmpty",
                   [](const fs::path& b) {
                     writeWholeFile(b / "LASTCALL.ANS", "\r\n");
                   },
                   "callroll: finds no whole list of callers in LASTCALL.ANS "
                   "(code 62)\n"},
        PrintFault{"StoreCutShort",
                   [](const fs::path& b) {
                     // The last code 200 belongs to the bottom line, so the cut keeps the rows and
                     // loses the end of the list.
                     std::string s = readWholeFile(b / "LASTCALL.ANS");
                     writeWholeFile(b / "LASTCALL.ANS",
                                    s.substr(0, s.rfind('\xC8')));
                   },
                   "callroll: finds no whole list of callers in LASTCALL.ANS "
                   "(code 62)\n"},
        PrintFault{"ARowWithoutItsEdge",
                   [](const fs::path& b) {
                     // The second insert works on the string the first one has already changed.
                     // The first puts the separator (code 199) on a line of its own; the second
                     // adds a line right after it, so "199...CRLF row" becomes "CRLF 199...CRLF
                     // junk CRLF row". The list still has its end but holds a line that is no row,
                     // hence code 5 and not 62.
                     std::string s = readWholeFile(b / "LASTCALL.ANS");
                     writeWholeFile(
                         b / "LASTCALL.ANS",
                         s.insert(s.find('\xC7'), "\r\n")
                             .insert(s.find("\r\n", s.find('\xC7')) + 2,
                                     "junk\r\n"));
                   },
                   "callroll: finds no whole list of callers in LASTCALL.ANS "
                   "(code 5)\n"}),
    CaseName());

// Status 2 sets a wrong command line apart from the status 1 of a board that cannot be read. The
// drop file counts as a wrong argument too, as --print records no caller.
TEST(PrintUsageTest, AnUnknownFormOrAnotherOptionIsAUsageError) {
  Scratch scratch;
  copySampleBoard(scratch.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--print", "xml"},
        std::vector<std::string>{"--print", "text", "--html", "p.html"},
        std::vector<std::string>{"--print", "text", "DOOR.SYS"}}) {
    Printed printed =
        runPrinting(scratch.path(), arguments, scratch.path() / "console.out");
    EXPECT_EQ(WEXITSTATUS(printed.status), 2);
    EXPECT_EQ(printed.out, "");
  }
}

struct CopyFault {
  const char* name;
  // Prepares the board and gives the --html path.
  std::string (*place)(const fs::path& board);
};

void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

class CopyFaultTest : public ::testing::TestWithParam<CopyFault> {};

TEST_P(CopyFaultTest, StillWritesBothBulletinsAndLogsOneLine) {
  Scratch scratch;
  copySampleBoard(scratch.path());
  // Must come before the run, since it may create the obstacle as well as name the path.
  std::string page = GetParam().place(scratch.path());
  writeWholeFile(scratch.path() / "DOOR.SYS",
                 sampleDropFile({{10, "PAGELESS"}}));
  Printed run =
      runPrinting(scratch.path(), {"--html", page, "--json", "list.json"},
                  scratch.path() / "console.out");
  ASSERT_TRUE(WIFEXITED(run.status));
  Shape ansi = shapeOf(readWholeFile(scratch.path() / "LASTCALL.ANS"),
                       BulletinPass::kAnsi);
  Shape plain = shapeOf(readWholeFile(scratch.path() / "LASTCALL.ASC"),
                        BulletinPass::kPlain);
  ASSERT_TRUE(ansi.complete && plain.complete);
  EXPECT_EQ(ansi.names(), std::vector<std::string>{"PAGELESS"});
  EXPECT_EQ(plain.bodies, ansi.bodies);
  std::string log = readWholeFile(scratch.path() / "Callroll.Err");
  // One line end means one record: neither the JSON nor the bulletins added a failure of their
  // own.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(log.starts_with("Error ")) << log;
  // The path appears as given on the command line. The code before it is not compared, because the
  // cases fail for different reasons.
  EXPECT_NE(log.find("at line # 550 (Could not write " + page + ")\r\n"),
            std::string::npos)
      << log;
  // The JSON, written after the page, is there all the same.
  EXPECT_NE(readWholeFile(scratch.path() / "list.json").find("PAGELESS"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(CopyFault{"AFolderInItsPlace",
                                [](const fs::path& b) {
                                  // A folder can neither be opened for writing nor be replaced by
                                  // renaming a file onto it.
                                  fs::create_directory(b / "page.html");
                                  return std::string("page.html");
                                }},
                      CopyFault{"AFullDisk",
                                [](const fs::path&) {
                                  // On Linux this device opens normally and then fails writes with
                                  // "no space left", so the fault appears only once data goes out.
                                  return std::string("/dev/full");
                                }},
                      CopyFault{"NoSuchFolder",
                                [](const fs::path&) {
                                  return std::string("gone/page.html");
                                }}),
    CaseName());

struct LinkedCopy {
  const char* name;
  // Chooses both the mode of the "www" folder and the user who makes the link.
  bool plantedByOther;  // by another user, in a sticky world-writable folder
  // Makes the link under `board` and gives the --html path.
  std::string (*place)(const fs::path& board, bool plantedByOther);
  // Kept as text because it is joined into the expected log line, for example "Error  58 at line #
  // 550 (Could not write www/page.html)".
  const char* code;
};

void PrintTo(const LinkedCopy& c, std::ostream* os) { *os << c.name; }

class LinkedCopyTest : public ::testing::TestWithParam<LinkedCopy> {};

// A member of the board's group made the page a link to the configuration:
// the door leaves the configuration as it is, logs the page once and
// writes everything else.
TEST_P(LinkedCopyTest, LeavesTheFileItLeadsToUntouchedWithOneRecord) {
  const LinkedCopy& c = GetParam();
  if (c.plantedByOther && ::geteuid() != 0)
    GTEST_SKIP() << "planting a link as another user needs root";
  Scratch scratch;
  const fs::path board = scratch.path();
  copySampleBoard(board);
  ::chmod(board.c_str(), 0755);
  // Read before the link exists, to have the untouched bytes to compare with after both runs.
  const std::string configuration = readWholeFile(board / "callroll.cfg");
  fs::create_directory(board / "www");
  ::chmod((board / "www").c_str(), c.plantedByOther ? 01777 : 0770);
  const std::string page = c.place(board, c.plantedByOther);
  writeWholeFile(board / "DOOR.SYS", sampleDropFile({{10, "LINKED"}}));
  Printed run = runPrinting(board, {"--html", page, "--json", "list.json"},
                            board / "console.out");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(readWholeFile(board / "callroll.cfg"), configuration);
  // The whole log is compared, so a second record or a different code fails the test.
  EXPECT_EQ(readWholeFile(board / "Callroll.Err"),
            std::string("Error  ") + c.code +
                " at line # 550 (Could not write " + page + ")\r\n");
  EXPECT_EQ(shapeOf(readWholeFile(board / "LASTCALL.ANS"), BulletinPass::kAnsi)
                .names(),
            std::vector<std::string>{"LINKED"});
  EXPECT_NE(readWholeFile(board / "list.json").find("LINKED"),
            std::string::npos);
  // A second run, on a list that holds the caller, the same.
  run = runPrinting(board, {"--html", page}, board / "console.out");
  EXPECT_EQ(readWholeFile(board / "callroll.cfg"), configuration);
}

// EXPECT is used because ASSERT does not compile in a function that returns a value. The target is
// stored in the link as given, so it must be absolute: a relative one would be looked up from the
// link's own folder.
std::string linkIn(const fs::path& folder, const std::string& name,
                   const fs::path& target, bool plantedByOther) {
  const std::string link = (folder / name).string();
  if (plantedByOther)
    EXPECT_TRUE(linkAs(kOtherUser, target.string(), link));
  else
    EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  return link;
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedCopyTest,
    ::testing::Values(
        // The kernel's rule follows the link: the file is not the door's.
        LinkedCopy{"AGroupMembersLinkToTheConfiguration", false,
                   [](const fs::path& b, bool other) {
                     linkIn(b / "www", "page.html", b / "callroll.cfg", other);
                     return std::string("www/page.html");
                   },
                   "58"},
        // The link rule refuses it before anything is read.
        LinkedCopy{"AnotherUsersLinkInASharedFolder", true,
                   [](const fs::path& b, bool other) {
                     linkIn(b / "www", "page.html", b / "callroll.cfg", other);
                     return std::string("www/page.html");
                   },
                   "70"},
        LinkedCopy{"AnotherUsersLinkAsAFolderOfThePath", true,
                   [](const fs::path& b, bool other) {
                     // Here the link is a folder in the middle of the path: www/board leads back
                     // to the board, and the last part is the real configuration. Looking only at
                     // the last part of the path would not notice the link.
                     linkIn(b / "www", "board", b, other);
                     return std::string("www/board/callroll.cfg");
                   },
                   "70"}),
    CaseName());

// Chromium from Debian's package; CALLROLL_CHROMIUM names another.
std::string findChromium() {
  // Taken without a check that it can be run. Set but empty, it counts as no browser and the test
  // is skipped.
  if (const char* named = std::getenv("CALLROLL_CHROMIUM")) return named;
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(path, X_OK) == 0) return path;
  return "";
}

TEST_F(ListFormsProgramTest,
       ARealBrowserShowsThePageOfThirtyCallersAsTheBulletin) {
  std::string chromium = findChromium();
  if (chromium.empty())
    GTEST_SKIP() << "Chromium is not installed (apt-get install chromium): "
                    "the page is not checked in a browser";
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  writeWholeFile(board() / "callroll.cfg", sampleConfiguration({{6, "30"}}));
  const std::string markup = "<img src=x onerror=alert(1)>";
  // Makes 29 callers with the markup as the fifteenth, in the middle of the page; the log-on after
  // the loop is the thirtieth.
  for (int i = 1; i < 30; ++i) {
    logOn(i == 15 ? markup : "CALLER " + std::to_string(i),
          {"--html", "page.html"});
  }
  logOn("LAST OF THIRTY", {"--html", "page.html"});
  ASSERT_EQ(
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi)
          .names()
          .size(),
      30u);
  // The name cell holds the first 24 characters.
  std::string shown = markup.substr(0, 24);
  // Single quotes keep the shell from splitting the title and from reading "<" as a redirection.
  // The shown name is "<img src=x onerror=alert", which holds no quote itself.
  int status =
      runScript(std::string("python3 ") + kScripts + "page_check.py '" +
                chromium + "' '" + (board() / "page.html").string() + "' '" +
                (board() / "LASTCALL.ANS").string() + "' 'The Sample Board' '" +
                shown + "'");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace callroll
