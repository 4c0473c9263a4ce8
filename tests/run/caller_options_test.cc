// The options for the caller's character sets and screen: taken from the
// command line, and a whole run on the fake given them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "online/line_text.h"
#include "platform/fake/platform.h"
#include "run/command_line.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/shown_stream.h"

namespace callroll {
namespace {

using Action = CommandLine::Action;

// --- The command line ------------------------------------------------------

TEST(CallerOptionsCommandLineTest, TheCharsetsAndRowsGiveTheirValues) {
  // The second argument says whether the system has a stdio line. Passing true fixes that, so the
  // results do not hang on the platform. With neither charset option given, both charsets are code
  // page 437, and the rows stay unset, which is not the same as auto.
  CommandLine none = parseCommandLine({"DOOR.SYS"}, true);
  EXPECT_EQ(none.run.dropCharset, Charset::kCp437);
  EXPECT_EQ(none.run.lineCharset, Charset::kCp437);
  EXPECT_FALSE(none.run.screenRows);

  // A value may follow as its own argument or be attached with "=", and the charset names are
  // taken in either letter case.
  CommandLine line = parseCommandLine(
      {"--drop-charset", "utf-8", "--line-charset=UTF-8", "--rows", "24"},
      true);
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_EQ(line.run.dropCharset, Charset::kUtf8);
  EXPECT_EQ(line.run.lineCharset, Charset::kUtf8);
  // An assertion that ends the test, since the next lines dereference the optional.
  ASSERT_TRUE(line.run.screenRows);
  EXPECT_FALSE(line.run.screenRows->fromDropFile);
  EXPECT_EQ(line.run.screenRows->rows, 24);

  // The defaults can also be asked for by name. With auto the optional is set and its fromDropFile
  // is true, so a run can tell "take it from the caller's file" from "no option given".
  CommandLine back = parseCommandLine(
      {"--drop-charset=CP437", "--line-charset", "cp437", "--rows=auto"}, true);
  ASSERT_EQ(back.action, Action::kRun) << back.error;
  EXPECT_EQ(back.run.dropCharset, Charset::kCp437);
  EXPECT_EQ(back.run.lineCharset, Charset::kCp437);
  ASSERT_TRUE(back.run.screenRows);
  EXPECT_TRUE(back.run.screenRows->fromDropFile);

  // Both ends of the accepted range. The mistakes below try 9 and 10000, one step outside at
  // either end.
  for (const char* edge : {"10", "9999"}) {
    CommandLine rows = parseCommandLine({"--rows", edge}, true);
    ASSERT_EQ(rows.action, Action::kRun) << rows.error;
    EXPECT_EQ(rows.run.screenRows->rows, std::stoi(edge));
  }
}

TEST(CallerOptionsCommandLineTest, MistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // The near misses matter here: "utf8" lacks the hyphen, and "AUTO" fails because auto, unlike
  // the charset names, must be in small letters. "24.5" shows that the whole text has to be a
  // number, not just its leading digits. The clash with --print is found whichever of the two
  // options comes first.
  const Case cases[] = {
      {{"--drop-charset", "latin1"},
       "option '--drop-charset' needs cp437 or utf-8, not 'latin1'"},
      {{"--line-charset", "utf8"},
       "option '--line-charset' needs cp437 or utf-8, not 'utf8'"},
      {{"--line-charset"}, "option '--line-charset' needs a value"},
      {{"--rows", "9"},
       "option '--rows' needs auto or a number of rows from 10 to 9999, not "
       "'9'"},
      {{"--rows", "10000"},
       "option '--rows' needs auto or a number of rows from 10 to 9999, not "
       "'10000'"},
      {{"--rows", "24.5"},
       "option '--rows' needs auto or a number of rows from 10 to 9999, not "
       "'24.5'"},
      {{"--rows", "AUTO"},
       "option '--rows' needs auto or a number of rows from 10 to 9999, not "
       "'AUTO'"},
      {{"--rows="}, "option '--rows' needs a value"},
      {{"--rows", "24", "--rows", "25"}, "option '--rows' given twice"},
      {{"--print", "text", "--rows", "24"},
       "--print takes no other option but --config"},
      {{"--line-charset", "utf-8", "--print", "json"},
       "--print takes no other option but --config"},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.arguments, true);
    // The expected message is printed on failure because it tells which row of the table went
    // wrong. The loop then goes on to the other rows.
    EXPECT_EQ(line.action, Action::kUsageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
  for (const char* option :
       {"--drop-charset CHARSET", "--line-charset CHARSET", "--rows N|auto"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

// --- A whole run -----------------------------------------------------------

// The sample board on the fake with a caller of `drop` on COM2 shown the
// list; `breaks` opening line breaks make the ANSI bulletin as long as
// wanted.
class CallerOptionsRunTest : public ::testing::Test {
 protected:
  // The keys of `drop` are line numbers of the caller's file. The ten spaces are put in as the
  // caller's input beforehand, because execute() does not return until the run is over and a test
  // cannot type in between.
  void setUp(const std::map<int, std::string>& drop,
             const std::string& breaks = "1") {
    sampleBoardOnFake(fake, breaks, drop);
    fake.lineInput.assign(10, ' ');
  }
  // The options are moved into a Run that lives for this one statement. When it returns, the run
  // is finished and its results are read from the fake's files and line bytes.
  void run(RunOptions options) {
    callroll::Run(fake.platform(), std::move(options)).execute();
  }

  FakePlatform fake;
};

const std::map<int, std::string> kUtf8Caller = {
    {1, "COM2:"},
    {10, "J\xC3\xBCrgen \xC5\x81uczak"},
    {11, "M\xC3\xBCnchen"},
    {20, "GR"}};

TEST_F(CallerOptionsRunTest, AUtf8DropFileIsStoredInCodePage437) {
  setUp(kUtf8Caller);
  RunOptions options;
  options.dropCharset = Charset::kUtf8;
  run(options);
  for (BulletinPass pass : {BulletinPass::kAnsi, BulletinPass::kPlain}) {
    // The shape must be complete before its bodies are looked at, since front() on an empty list
    // is undefined.
    Shape shape =
        shapeOf(fake.files[pass == BulletinPass::kAnsi ? kAnsi : kPlain], pass);
    ASSERT_TRUE(shape.complete) << shape.fault;
    // The 45 bytes are a name field of 24, a bar and a space, and a town field of 19. The u with
    // diaeresis becomes the single byte 81 and the L with stroke a plain L, so the name takes 13
    // bytes and 11 spaces fill its field.
    EXPECT_EQ(shape.bodies.front().substr(0, 24 + 2 + 19),
              "J\x81rgen Luczak           \xB3 M\x81nchen            ");
  }
}

TEST_F(CallerOptionsRunTest, WithoutTheOptionTheBytesAreStoredAsTheyStand) {
  setUp(kUtf8Caller);
  run(RunOptions{});
  Shape ansi = shapeOf(fake.files[kAnsi], BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  // Unconverted, the name is 15 bytes long, since two of its letters take two bytes each. The
  // field is filled by bytes, so 9 spaces make up the 24.
  EXPECT_EQ(ansi.bodies.front().substr(0, 24),
            "J\xC3\xBCrgen \xC5\x81uczak" + std::string(9, ' '));
}

// Each byte of the line, read back as UTF-8, is the bulletin's byte again:
// the line holds nothing but whole UTF-8 characters of code page 437 glyphs.
TEST_F(CallerOptionsRunTest,
       AUtf8LineIsSentTheShowingInUtf8AndTheFilesKeep437) {
  setUp({{1, "COM2:"}, {20, "GR"}});
  RunOptions options;
  options.lineCharset = Charset::kUtf8;
  run(options);
  const std::string ansi = fake.files[kAnsi];
  // BA is the double vertical line of code page 437. It has to be in the file, or its absence from
  // the sent bytes below would prove nothing.
  ASSERT_NE(ansi.find('\xBA'), std::string::npos);
  const std::string sent = fake.lineBytes();
  EXPECT_EQ(sent, lineText(colourCallerReads(ansi), Charset::kUtf8));
  EXPECT_EQ(utf8FromCp437(cp437FromUtf8(sent)), sent);
  EXPECT_NE(sent.find("\xE2\x95\x91"), std::string::npos);  // the edge
  EXPECT_EQ(sent.find('\xBA'), std::string::npos);
  // Eight bytes, sent twice: a carriage return, the four-byte ANSI clear screen and the three-byte
  // cursor home.
  EXPECT_EQ(sent.substr(0, 16), "\r\x1b[2J\x1b[H\r\x1b[2J\x1b[H");
  // The console channel gets the bulletin's own bytes.
  EXPECT_NE(fake.channelBytes().find(ansi.substr(0, ansi.find("\r\n"))),
            std::string::npos);
  EXPECT_NE(fake.channelBytes().find('\xBA'), std::string::npos);
}

// One screen setting with the page lengths it should give. An unset `screen` stands for a run
// without --rows, and `pageLength` is text because it goes into the caller's file as it is, even
// when empty.
struct RowsCase {
  const char* name;
  std::optional<ScreenRows> screen;
  std::string pageLength;  // DOOR.SYS line 21
  // The first page has a length of its own because a run without --rows gives it more lines than
  // the later ones, 29 against 21 in the table below.
  int firstPage;
  int laterPages;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct. It must stay in the namespace of the type.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class CallerRowsRunTest : public CallerOptionsRunTest,
                          public ::testing::WithParamInterface<RowsCase> {};

TEST_P(CallerRowsRunTest, TheShowingIsPagedForTheCallersScreen) {
  const RowsCase& c = GetParam();
  // Sixty opening line breaks make the bulletin longer than the longest page in the table, so
  // paging has to set in.
  setUp({{1, "COM2:"}, {20, "GR"}, {21, c.pageLength}}, "60");
  RunOptions options;
  options.screenRows = c.screen;
  run(options);
  EXPECT_EQ(fake.lineBytes(),
            colourCallerReads(fake.files[kAnsi], 0, c.firstPage, c.laterPages));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CallerRowsRunTest,
    ::testing::Values(
        RowsCase{"WithoutRows", std::nullopt, "24", 29, 21},
        RowsCase{"TwentyFourRows", ScreenRows{false, 24}, "50", 23, 23},
        RowsCase{"AutoFromLine21", ScreenRows{true}, "25", 24, 24},
        RowsCase{"AutoWithLine21Empty", ScreenRows{true}, "", 23, 23}),
    CaseName());

}  // namespace
}  // namespace callroll
