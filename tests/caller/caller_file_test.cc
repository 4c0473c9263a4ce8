/*
 * Checks how a caller file is recognised by name, parsed into DropInfo fields or refused. The
 * tests build text from numbered lines, store it in a fake platform, set the options and read it
 * back through readCallerFile, so an option must be set before the read it is meant for. Tables
 * for three file kinds run through one parameterised test, while single tests cover time left,
 * screen rows, node, format choice, socket and failures. A derived fixture makes a folder refuse
 * to open as a file, and the read then searches it for its newest caller file.
 */
#include "caller/caller_file.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Lines = std::map<int, std::string>;

// A file of `count` lines, "x" where `lines` gives none, with `end` after
// each.
std::string fileOf(const Lines& lines, int count,
                   const std::string& end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? std::string("x") : it->second) + end;
  }
  return text;
}

// The eleven fields in DOOR.SYS line order, so that a mismatch shows which.
std::vector<std::string> fieldsOf(const DropInfo& d) {
  // Time left and screen rows are left out here and have tests of their own. The order must match
  // the expected lists in the tables, which are compared by position.
  return {d.port,         d.connectRate, d.dataBits,    d.node,
          d.lockedRate,   d.userName,    d.callingFrom, d.securityLevel,
          d.graphicsMode, d.uploads,     d.downloads};
}

class CallerFileTest : public ::testing::Test {
 protected:
  // Puts `text` at `path`, newer than every file put before it.
  void put(const std::string& path, const std::string& text) {
    // Putting the same path again replaces its text and makes it the newest once more, which the
    // folder tests rely on.
    fake.files[path] = text;
    fake.identityOf(path);
  }

  // Takes `options` as they stand at the call, so one stored file can be read again under other
  // options.
  CallerFile read(const std::string& path) {
    return readCallerFile(fake.platform().files, path, options);
  }

  // An empty result means the read succeeded. Exceptions of another type are not caught here and
  // reach GoogleTest, which reports them.
  std::optional<Failure> failureOf(const std::string& path) {
    try {
      read(path);
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  FakePlatform fake;
  CallerFileOptions options;
};

// One row of a kind table. The path is more than a key into the fake: its file name picks the
// format and, for DORINFO files, the node.
struct KindCase {
  const char* name;
  std::string path;
  std::string text;
  bool realNames;
  std::vector<std::string> expected;  // the eleven fields, as fieldsOf
  // A failure names the case, not the struct's bytes (padding included).
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class KindTableTest : public CallerFileTest,
                      public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTableTest, EachLineFeedsTheFieldOfItsCell) {
  const KindCase& c = GetParam();
  put(c.path, c.text);
  options.realNames = c.realNames;
  EXPECT_EQ(fieldsOf(read(c.path).drop), c.expected);
}

// DOOR32.SYS as Mystic, Synchronet, ENiGMA and WWIV write it.
const Lines kDoor32 = {{1, "2"},     {2, "5"},
                       {3, "38400"}, {4, "Mystic BBS v1.12"},
                       {5, "17"},    {6, "Jane de Vries"},
                       {7, "JANE"},  {8, "20"},
                       {9, "59"},    {10, "1"},
                       {11, "3"}};

Lines with(Lines lines, const Lines& changes) {
  for (const auto& [n, text] : changes) lines[n] = text;
  return lines;
}

// Fields: port, rate, data bits, node, locked rate, name, place, level,
// graphics, uploads, downloads.
INSTANTIATE_TEST_SUITE_P(
    Door32, KindTableTest,
    ::testing::Values(
        KindCase{"TelnetCallerHasTheHandle",
                 "/n1/DOOR32.SYS",
                 fileOf(kDoor32, 11),
                 false,
                 {"COM1:", "38400", "", "3", "38400", "JANE", "", "20", "GR",
                  "", ""}},
        KindCase{"RealNamesTakeLineSix",
                 "/n1/door32.sys",
                 fileOf(kDoor32, 11),
                 true,
                 {"COM1:", "38400", "", "3", "38400", "Jane de Vries", "", "20",
                  "GR", "", ""}},
        KindCase{"CommTypeZeroIsALocalLogOn",
                 "/n1/Door32.Sys",
                 fileOf(with(kDoor32, {{1, "0"}, {2, "-1"}}), 11),
                 false,
                 {"COM0:", "38400", "", "3", "38400", "JANE", "", "20", "GR",
                  "", ""}},
        KindCase{"SerialCallerWithPlainEmulation",
                 "DOOR32.SYS",
                 fileOf(with(kDoor32, {{1, "1"}, {10, "0"}}), 11, "\n"),
                 false,
                 {"COM1:", "38400", "", "3", "38400", "JANE", "", "20", "NG",
                  "", ""}},
        KindCase{"EveryOtherEmulationIsColour",
                 "DOOR32.SYS",
                 fileOf(with(kDoor32, {{10, " 3 "}}), 11),
                 false,
                 {"COM1:", "38400", "", "3", "38400", "JANE", "", "20", "GR",
                  "", ""}},
        KindCase{
            "MissingLinesAreEmpty",
            "DOOR32.SYS",
            fileOf(kDoor32, 8),
            false,
            {"COM1:", "38400", "", "", "38400", "JANE", "", "20", "", "", ""}},
        KindCase{"UpperCasedNamesStayAsTheyAre",
                 "DOOR32.SYS",
                 fileOf(with(kDoor32, {{7, "  JANE  DE VRIES "}}), 11),
                 false,
                 {"COM1:", "38400", "", "3", "38400", "  JANE  DE VRIES ", "",
                  "20", "GR", "", ""}}),
    CaseName());

const Lines kDorinfo = {{1, "Gates BBS"},
                        {2, "DICK"},
                        {3, "DENNISON"},
                        {4, "COM1"},
                        {5, "2400 BAUD,N,8,1"},
                        {6, "0"},
                        {7, "JOSE"},
                        {8, "CANSECO"},
                        {9, "Middletown NY"},
                        {10, "1"},
                        {11, "10"},
                        {12, "60"},
                        {13, "-1"}};

// The node comes from the character before the dot in the file name: 1 and 4 stand for themselves,
// A is 10, Z is 35, and 0 also means 10. The port comes out in one form however it is written, so
// "2" gives COM2: and "0" gives COM0:. Graphics 0 gives NG, 1 and 2 give GR, and 3 leaves the
// field empty. An empty last name leaves no blank after the first.
INSTANTIATE_TEST_SUITE_P(
    Dorinfo, KindTableTest,
    ::testing::Values(
        KindCase{"RemoteCallerOnTheFirstPort",
                 "/n1/DORINFO1.DEF",
                 fileOf(kDorinfo, 13),
                 false,
                 {"COM1:", "2400", "8", "1", "2400", "JOSE CANSECO",
                  "Middletown NY", "10", "GR", "", ""}},
        KindCase{"ComZeroIsALocalLogOn",
                 "/n1/dorinfo4.def",
                 fileOf(with(kDorinfo, {{4, "COM0"}, {10, "0"}}), 13, "\n"),
                 false,
                 {"COM0:", "2400", "8", "4", "2400", "JOSE CANSECO",
                  "Middletown NY", "10", "NG", "", ""}},
        KindCase{
            "ZeroIsALocalLogOnAndRbbsGraphicsAreColour",
            "/n1/DORINFOA.DEF",
            fileOf(with(kDorinfo, {{4, "0"}, {5, "0 BAUD,E,7,1"}, {10, "2"}}),
                   13),
            false,
            {"COM0:", "0", "7", "10", "0", "JOSE CANSECO", "Middletown NY",
             "10", "GR", "", ""}},
        KindCase{"PortDigitsAndTheLastNode",
                 "/n1/DorInfoZ.Def",
                 fileOf(with(kDorinfo, {{4, "2"}, {10, "3"}}), 13),
                 false,
                 {"COM2:", "2400", "8", "35", "2400", "JOSE CANSECO",
                  "Middletown NY", "10", "", "", ""}},
        KindCase{"NodeTenAsADigitAndNoLastName",
                 "DORINFO0.DEF",
                 fileOf(with(kDorinfo, {{4, "COM1:"}, {8, ""}}), 13),
                 false,
                 {"COM1:", "2400", "8", "10", "2400", "JOSE", "Middletown NY",
                  "10", "GR", "", ""}},
        KindCase{"MissingLinesAreEmpty",
                 "DORINFO1.DEF",
                 fileOf(kDorinfo, 8),
                 false,
                 {"COM1:", "2400", "8", "1", "2400", "JOSE CANSECO", "", "", "",
                  "", ""}}),
    CaseName());

// CHAIN.TXT as WWIV writes it; uploads and downloads stand beside the
// kilobytes of each, which must not be taken.
const Lines kChain = {{1, "27"},  {2, "EDITOR"}, {3, "Bob Marx"}, {9, "80"},
                      {10, "25"}, {11, "255"},   {14, "1"},       {21, "2400"},
                      {22, "0"},  {27, "1079"},  {28, "19"},      {29, "2"},
                      {30, "3"},  {31, "8N1"}};

INSTANTIATE_TEST_SUITE_P(
    Chain, KindTableTest,
    ::testing::Values(
        KindCase{"TelnetCallerOnPortZeroIsRemote",
                 "/n1/CHAIN.TXT",
                 fileOf(kChain, 31),
                 false,
                 {"COM1:", "2400", "8N1", "", "2400", "EDITOR", "", "255", "GR",
                  "19", "3"}},
        KindCase{"RealNamesTakeLineThree",
                 "/n1/chain.txt",
                 fileOf(kChain, 31),
                 true,
                 {"COM1:", "2400", "8N1", "", "2400", "Bob Marx", "", "255",
                  "GR", "19", "3"}},
        KindCase{
            "KbIsALocalLogOn",
            "/n1/Chain.Txt",
            fileOf(with(kChain, {{14, "0"}, {21, "KB"}}), 31, "\n"),
            false,
            {"COM0:", "", "8N1", "", "", "EDITOR", "", "255", "NG", "19", "3"}},
        KindCase{"SecondPort",
                 "CHAIN.TXT",
                 fileOf(with(kChain, {{22, "2"}, {21, "38400"}}), 31),
                 false,
                 {"COM2:", "38400", "8N1", "", "38400", "EDITOR", "", "255",
                  "GR", "19", "3"}},
        KindCase{"MissingLinesAreEmptyAndTheCallerRemote",
                 "CHAIN.TXT",
                 fileOf(kChain, 14),
                 false,
                 {"COM1:", "", "", "", "", "EDITOR", "", "255", "GR", "", ""}}),
    CaseName());

TEST_F(CallerFileTest, EveryKindGivesTheCallersTimeLeftInMinutes) {
  put("DOOR32.SYS", fileOf(kDoor32, 11));
  put("DORINFO1.DEF", fileOf(kDorinfo, 13));
  put("CHAIN.TXT", fileOf(kChain, 31));
  EXPECT_EQ(read("DOOR32.SYS").drop.minutesLeft, "59");
  EXPECT_EQ(read("DORINFO1.DEF").drop.minutesLeft, "60");
  // CHAIN.TXT gives seconds: whole minutes, rounded up.
  for (const auto& [seconds, minutes] :
       std::vector<std::pair<std::string, std::string>>{{"86220", "1437"},
                                                        {"90", "2"},
                                                        {"60", "1"},
                                                        {"1", "1"},
                                                        {"0", "0"},
                                                        {"-5", ""},
                                                        {"x", ""}}) {
    // 86220 / 60 is exactly 1437, while 90 seconds are a minute and a half and count as 2. A
    // single second still shows as 1, so 0 is left for a caller with no time. A negative or
    // non-numeric value gives an empty field.
    put("CHAIN.TXT", fileOf(with(kChain, {{16, seconds}}), 31));
    EXPECT_EQ(read("CHAIN.TXT").drop.minutesLeft, minutes) << seconds;
  }
  put("CHAIN.TXT", fileOf(kChain, 15));
  EXPECT_EQ(read("CHAIN.TXT").drop.minutesLeft, "");
}

// The rows of the caller's screen: DOOR.SYS line 21, CHAIN.TXT line 10; the
// other kinds have none.
TEST_F(CallerFileTest, DoorSysAndChainTxtGiveTheCallersScreenRows) {
  // The lines beside the right ones hold other values, "x" in DOOR.SYS and 80 and 255 in
  // CHAIN.TXT, so reading one line too early or too late fails the test.
  put("DOOR.SYS", fileOf({{1, "COM1:"}, {21, "50"}}, 52));
  put("CHAIN.TXT", fileOf(kChain, 31));
  put("DOOR32.SYS", fileOf(kDoor32, 11));
  put("DORINFO1.DEF", fileOf(kDorinfo, 13));
  EXPECT_EQ(read("DOOR.SYS").drop.screenRows, "50");
  EXPECT_EQ(read("CHAIN.TXT").drop.screenRows, "25");
  EXPECT_EQ(read("DOOR32.SYS").drop.screenRows, "");
  EXPECT_EQ(read("DORINFO1.DEF").drop.screenRows, "");
}

TEST_F(CallerFileTest, TheNodeOptionReplacesTheNodeOfEveryKind) {
  // The 7 differs from what the files give: 3, 1 and 2 for DOOR32.SYS, DORINFO1.DEF and DOOR.SYS,
  // and nothing for CHAIN.TXT. The option must replace a parsed node and also fill an empty one.
  options.node = "7";
  put("DOOR32.SYS", fileOf(kDoor32, 11));
  put("DORINFO1.DEF", fileOf(kDorinfo, 13));
  put("CHAIN.TXT", fileOf(kChain, 31));
  put("DOOR.SYS", fileOf({{4, "2"}}, 52));
  for (const char* path :
       {"DOOR32.SYS", "DORINFO1.DEF", "CHAIN.TXT", "DOOR.SYS"})
    EXPECT_EQ(read(path).drop.node, "7") << path;
}

TEST_F(CallerFileTest, AnUnknownNameIsReadAsDoorSysUnlessTheFormatIsGiven) {
  put("/bbs/CALLER.INF", fileOf(kChain, 31));
  // As DOOR.SYS: line 10 is the name.
  EXPECT_EQ(read("/bbs/CALLER.INF").drop.userName, "25");
  EXPECT_EQ(read("/bbs/CALLER.INF").format, DropFormat::kDoorSys);
  options.format = DropFormat::kChain;
  EXPECT_EQ(read("/bbs/CALLER.INF").drop.userName, "EDITOR");
  EXPECT_EQ(read("/bbs/CALLER.INF").format, DropFormat::kChain);
}

TEST_F(CallerFileTest, TheFormatOptionWinsOverTheName) {
  put("DOOR.SYS", fileOf(kDoor32, 11));
  options.format = DropFormat::kDoor32;
  EXPECT_EQ(read("DOOR.SYS").drop.userName, "JANE");
}

TEST_F(CallerFileTest, ADoor32SysKeepsItsCommTypeAndHandle) {
  // The blanks around the handle must not stop it from being read as the number 12.
  put("DOOR32.SYS", fileOf(with(kDoor32, {{2, " 12 "}}), 11));
  CallerFile caller = read("DOOR32.SYS");
  EXPECT_EQ(caller.format, DropFormat::kDoor32);
  EXPECT_EQ(caller.door32Comm, 2);
  EXPECT_EQ(caller.door32Handle, 12);
}

// A socket needs comm type 2 and a handle from 0 up that fits an int. Zero counts as a handle and
// -1 does not; 2147483648 is one above the largest 32-bit int and gives no socket instead of
// wrapping round.
TEST_F(CallerFileTest, OnlyATelnetDoor32SysNamesASocket) {
  const std::pair<Lines, std::optional<int>> cases[] = {
      {{{1, "2"}, {2, "5"}}, 5},
      {{{1, "2"}, {2, "0"}}, 0},
      {{{1, "2"}, {2, "-1"}}, std::nullopt},
      {{{1, "2"}, {2, "2147483648"}}, std::nullopt},
      {{{1, "1"}, {2, "5"}}, std::nullopt},
      {{{1, "0"}, {2, "5"}}, std::nullopt},
  };
  for (const auto& [lines, socket] : cases) {
    put("DOOR32.SYS", fileOf(with(kDoor32, lines), 11));
    EXPECT_EQ(namedSocket(read("DOOR32.SYS")), socket) << lines.at(2);
  }
  // Another kind names none, whatever its lines hold.
  put("CHAIN.TXT", fileOf(kChain, 31));
  EXPECT_EQ(namedSocket(read("CHAIN.TXT")), std::nullopt);
}

// A known name is not enough: content that does not fit the kind must fail, or the fields would be
// filled from the wrong lines. Missing lines at the end are tolerated in the tables above, but an
// empty DOOR32.SYS lacks even its comm type.
TEST_F(CallerFileTest, AKnownNameOfTheWrongKindIsNoCallerFile) {
  const std::string doorSys = fileOf(
      {{1, "COM1:"}, {2, "38400"}, {3, "8"}, {4, "1"}, {5, "38400"}}, 52);
  struct Case {
    const char* path;
    std::string text;
  };
  const Case cases[] = {
      {"DOOR32.SYS", doorSys},
      {"DOOR32.SYS", ""},
      {"DOOR32.SYS", fileOf(with(kDoor32, {{1, "3"}}), 11)},
      {"DOOR32.SYS", fileOf(kChain, 31)},  // comm type 27
      {"DORINFO1.DEF", doorSys},
      {"DORINFO1.DEF", fileOf(kDoor32, 11)},
      {"DORINFO1.DEF", fileOf(with(kDorinfo, {{4, "COMX"}}), 13)},
      {"CHAIN.TXT", doorSys},
      {"CHAIN.TXT", fileOf(kDoor32, 11)},  // ends before line 14
      {"CHAIN.TXT", fileOf(kDorinfo, 13)},
  };
  for (const Case& c : cases) {
    // Several rows share a path, so the start of the text tells them apart in a failure message.
    SCOPED_TRACE(std::string(c.path) + ": " + c.text.substr(0, 20));
    fake.files[c.path] = c.text;
    EXPECT_EQ(failureOf(c.path), (Failure{fail::kBadFileMode}));
  }
}

TEST_F(CallerFileTest, AMissingFileFailsWithItsOpen) {
  // Nothing was stored, so the open fails, and its own code must come through unchanged.
  EXPECT_EQ(failureOf("DOOR32.SYS"), (Failure{fail::kFileNotFound}));
}

// The kind depends on the last part of the path, after either slash. DORINFO takes exactly one
// letter or digit before .DEF, so none, two digits or an underscore are refused.
TEST_F(CallerFileTest, FileKindsAreKnownByNameInAnyCase) {
  EXPECT_EQ(dropFormatOfFile("/bbs/node1/door.sys"), DropFormat::kDoorSys);
  EXPECT_EQ(dropFormatOfFile("C:\\BBS\\Door.Sys"), DropFormat::kDoorSys);
  EXPECT_EQ(dropFormatOfFile("DOOR32.SYS"), DropFormat::kDoor32);
  EXPECT_EQ(dropFormatOfFile("dorinfo1.def"), DropFormat::kDorinfo);
  EXPECT_EQ(dropFormatOfFile("DORINFOA.DEF"), DropFormat::kDorinfo);
  EXPECT_EQ(dropFormatOfFile("chain.txt"), DropFormat::kChain);
  for (const char* other : {"DORINFO.DEF", "DORINFO10.DEF", "DORINFO_.DEF",
                            "DOOR.SYS.BAK", "XDOOR.SYS", "chain", ""})
    EXPECT_EQ(dropFormatOfFile(other), std::nullopt) << other;
  // The format words are a separate set from the file names: "doorsys" is known and "door.sys" is
  // not.
  EXPECT_EQ(dropFormatNamed("doorsys"), DropFormat::kDoorSys);
  EXPECT_EQ(dropFormatNamed("DOOR32"), DropFormat::kDoor32);
  EXPECT_EQ(dropFormatNamed("dorinfo"), DropFormat::kDorinfo);
  EXPECT_EQ(dropFormatNamed("chain"), DropFormat::kChain);
  EXPECT_EQ(dropFormatNamed("door.sys"), std::nullopt);
}

// --- A node's folder as the caller's file -----------------------------------

class CallerFolderTest : public CallerFileTest {
 protected:
  // The failures are keyed by the exact path text, so the spelling with a trailing slash needs its
  // own entry. Files inside the folder have other keys and still open.
  CallerFolderTest() {
    // The folder cannot be opened as a file, as on every system.
    for (const char* folder : {"/run/node01", "/run/node01/"})
      fake.fail(std::string("files.openRead:") + folder,
                fail::kPathFileAccessError);
  }
};

TEST_F(CallerFolderTest, TheNewestCallerFileOfTheFolderIsRead) {
  // The files are put from oldest to newest. notes.txt is newer than Chain.Txt but is skipped by
  // its name, and the result's path names the chosen file, not the folder.
  put("/run/node01/Door32.Sys", fileOf(with(kDoor32, {{7, "OLDER"}}), 11));
  put("/run/node01/Dorinfo1.Def", fileOf(kDorinfo, 13));
  put("/run/node01/callroll.log", "not a caller file\r\n");
  put("/run/node01/Chain.Txt", fileOf(kChain, 31));
  put("/run/node01/notes.txt", "newest, but no caller file\r\n");
  CallerFile caller = read("/run/node01");
  EXPECT_EQ(caller.path, "/run/node01/Chain.Txt");
  EXPECT_EQ(caller.drop.userName, "EDITOR");
}

TEST_F(CallerFolderTest, TheNewestWinsWhateverTheOrderOfTheNames) {
  put("/run/node01/Door.Sys", fileOf({{10, "NEWER"}}, 52));
  put("/run/node01/door32.sys", fileOf(kDoor32, 11));
  // The second put makes Door.Sys newer than door32.sys again.
  put("/run/node01/Door.Sys", fileOf({{10, "NEWEST"}}, 52));
  EXPECT_EQ(read("/run/node01").drop.userName, "NEWEST");
  EXPECT_EQ(read("/run/node01/").drop.userName, "NEWEST");
}

TEST_F(CallerFolderTest, TheFormatOptionLooksForThatKindOnly) {
  put("/run/node01/DORINFO1.DEF", fileOf(kDorinfo, 13));
  put("/run/node01/DOOR.SYS", fileOf({{10, "NEWER"}}, 52));
  // In a folder the option narrows the search, so the older DORINFO1.DEF wins; the newer DOOR.SYS
  // is not read as if it were DORINFO.
  options.format = DropFormat::kDorinfo;
  EXPECT_EQ(read("/run/node01").path, "/run/node01/DORINFO1.DEF");
}

TEST_F(CallerFolderTest, AFolderWithoutACallerFileFailsAsItsOpen) {
  put("/run/node01/notes.txt", "x\r\n");
  put("/run/node01/sub/DOOR.SYS", fileOf({}, 52));  // not the folder's own
  EXPECT_EQ(failureOf("/run/node01"), (Failure{fail::kPathFileAccessError}));
  // Even when the listing itself fails, the error reported is that of opening the folder, not
  // kPermissionDenied.
  fake.fail("files.findFiles", fail::kPermissionDenied);
  EXPECT_EQ(failureOf("/run/node01"), (Failure{fail::kPathFileAccessError}));
}

TEST_F(CallerFolderTest, TheChosenFileOfTheWrongKindIsNoCallerFile) {
  put("/run/node01/CHAIN.TXT", fileOf({{1, "COM1:"}}, 52));
  EXPECT_EQ(failureOf("/run/node01"), (Failure{fail::kBadFileMode}));
}

}  // namespace
}  // namespace callroll
