#include "platform/text_line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_name.h"

namespace callroll {

void PrintTo(TextLineReader::Outcome outcome, std::ostream* os) {
  switch (outcome) {
    case TextLineReader::Outcome::kLine:
      *os << "kLine";
      return;
    case TextLineReader::Outcome::kPastEnd:
      *os << "kPastEnd";
      return;
    case TextLineReader::Outcome::kError:
      *os << "kError";
      return;
  }
}

namespace {

using Outcome = TextLineReader::Outcome;

// One read of the scripted source: bytes (handed out as far as the room of
// each read goes), or a read error.
struct Step {
  std::string bytes;
  bool fails = false;
};

Step readError() { return Step{{}, true}; }

// A source that hands out its steps in order, then the end of the file; it
// may not be read again once it has told an error or the end.
class ScriptedSource {
 public:
  explicit ScriptedSource(std::vector<Step> steps)
      : steps_(steps.begin(), steps.end()) {}

  std::ptrdiff_t read(char* into, std::size_t room) {
    if (over_) ADD_FAILURE() << "read again after an error or the end";
    if (steps_.empty()) {
      over_ = true;
      return 0;
    }
    Step& step = steps_.front();
    if (step.fails) {
      steps_.pop_front();
      over_ = true;
      return -1;
    }
    std::size_t n = std::min(room, step.bytes.size());
    std::memcpy(into, step.bytes.data(), n);
    step.bytes.erase(0, n);
    if (step.bytes.empty()) steps_.pop_front();
    return static_cast<std::ptrdiff_t>(n);
  }

  TextLineReader::Source source() {
    return [this](char* into, std::size_t room) { return read(into, room); };
  }

 private:
  std::deque<Step> steps_;
  bool over_ = false;
};

struct ReadCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
  Outcome last;  // after the lines: kPastEnd or kError
  std::size_t chunkBytes = 4;
  std::size_t maxLineBytes = 16;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const std::string kBound(16, 'x');  // a line as long as the bound

const ReadCase kReadCases[] = {
    {"EveryLineEnd",
     {{"a\r\nb\nc\rd"}},
     {"a", "b", "c", "d"},
     Outcome::kPastEnd},
    {"LfThenCrIsTwoLineEnds", {{"a\n\rb"}}, {"a", "", "b"}, Outcome::kPastEnd},
    {"CrLfSplitBetweenTwoReads",
     {{"ab\r"}, {"\ncd"}},
     {"ab", "cd"},
     Outcome::kPastEnd},
    {"CrLfSplitByTheChunk", {{"abc\r\nd"}}, {"abc", "d"}, Outcome::kPastEnd},
    {"CrAtTheEndOfAReadThenCrLf",
     {{"ab\r"}, {"\r\ncd"}},
     {"ab", "", "cd"},
     Outcome::kPastEnd},
    {"CrEndsTheFile", {{"ab\r"}}, {"ab"}, Outcome::kPastEnd},
    {"CrLfFillsTheChunk", {{"ab\r\n"}}, {"ab"}, Outcome::kPastEnd},
    {"CrThenCrLf", {{"a\r\r\nb"}}, {"a", "", "b"}, Outcome::kPastEnd},
    {"CrThenACtrlZThatEndsTheFile", {{"a\r\x1a\n"}}, {"a"}, Outcome::kPastEnd},
    {"LastLineWithoutLineEnd", {{"abcdefgh"}}, {"abcdefgh"}, Outcome::kPastEnd},
    {"EmptyFile", {}, {}, Outcome::kPastEnd},
    {"EmptyLines", {{"\r\n\r\n"}}, {"", ""}, Outcome::kPastEnd},
    {"OtherLowBytesAreText",
     {{std::string("\0\t\x1b[0m\r\n", 8)}},
     {std::string("\0\t\x1b[0m", 6)},
     Outcome::kPastEnd},
    {"OnlyACtrlZ", {{"\x1a"}}, {}, Outcome::kPastEnd},
    {"CtrlZBeforeTextIsAByteOfItsLine",
     {{"a\r\n\x1a"
       "b\r\n"}},
     {"a",
      "\x1a"
      "b"},
     Outcome::kPastEnd},
    {"CtrlZInsideALine",
     {{"ab\x1a"
       "cd\r\nef"}},
     {"ab\x1a"
      "cd",
      "ef"},
     Outcome::kPastEnd},
    {"CtrlZBeforeLineEndsOnlyEndsTheFile",
     {{"a\x1a\r\n\x1a\n"}},
     {"a"},
     Outcome::kPastEnd},
    {"CtrlZAfterALineEndEndsTheFile",
     {{"a\r\n\x1a\x1a\r\n\x1a"}},
     {"a"},
     Outcome::kPastEnd},
    {"CtrlZWithTextInTheNextRead",
     {{"ab\x1a"}, {"\r\ncd"}},
     {"ab\x1a", "cd"},
     Outcome::kPastEnd},
    {"CtrlZWithTextAfterLineEndsInTheNextChunk",
     {{"a\x1a\r\r\rz"}},
     {"a\x1a", "", "", "z"},
     Outcome::kPastEnd},
    {"CtrlZWithLineEndsOnlyInTheNextReads",
     {{"ab\x1a"}, {"\r\n"}, {"\x1a\r"}},
     {"ab"},
     Outcome::kPastEnd},
    {"CtrlZLooksAheadNoFurtherThanTheBound",
     {{"a\x1a" + std::string(40, '\r') + "z"}},
     {"a"},
     Outcome::kPastEnd},
    {"LineAsLongAsTheBound",
     {{kBound + "\r\nx"}},
     {kBound, "x"},
     Outcome::kPastEnd},
    {"LineOverTheBoundEndsTheFile",
     {{"ok\r\n" + kBound + "y\r\nx"}},
     {"ok"},
     Outcome::kPastEnd},
    {"LineOverTheBoundWithoutLineEnd", {{kBound + "y"}}, {}, Outcome::kPastEnd},
    {"CtrlZTakesALineOverTheBound",
     {{kBound + "\x1a"
                "x\r\n"}},
     {},
     Outcome::kPastEnd},
    {"LineOverTheBoundAcrossReads",
     {{"0123456789"}, {"abcdefg\r\n"}},
     {},
     Outcome::kPastEnd},
    {"ErrorAtTheStart", {readError()}, {}, Outcome::kError},
    {"ErrorAfterALine", {{"ab\r\n"}, readError()}, {"ab"}, Outcome::kError},
    {"ErrorAfterALoneCr", {{"ab\r"}, readError()}, {"ab"}, Outcome::kError},
    {"ErrorInsideALineDropsIt",
     {{"ab\r\ncd"}, readError()},
     {"ab"},
     Outcome::kError},
    {"ErrorLookingPastACtrlZEndsTheLineThenComes",
     {{"ab\x1a"}, readError()},
     {"ab"},
     Outcome::kError},
};

// How a test takes the lines: copied into a string, or shown in place.
enum class Taking { kCopied, kShown };

// Reads a case's source to its last outcome, asking atEnd before every
// readLine or not, and checks the lines, the last outcome and that it stays
// (with an empty line, however often asked; atEnd tells the end from an
// error).
void expectCaseRead(const ReadCase& c, bool askingForTheEnd,
                    Taking taking = Taking::kCopied) {
  ScriptedSource source(c.steps);
  TextLineReader reader(source.source(), c.maxLineBytes, c.chunkBytes);
  std::string scratch;
  auto read = [&](std::string* line) {
    if (taking == Taking::kCopied) return reader.readLine(line);
    std::string_view shown = "stale";
    Outcome outcome = reader.readLine(&shown, &scratch);
    *line = std::string(shown);
    return outcome;
  };
  std::vector<std::string> lines;
  std::string line;
  Outcome outcome;
  for (;;) {
    bool atEnd = askingForTheEnd && reader.atEnd();
    outcome = read(&line);
    if (atEnd) {
      EXPECT_EQ(outcome, Outcome::kPastEnd);
    }
    if (outcome != Outcome::kLine) break;
    lines.push_back(line);
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(line, "");
  EXPECT_EQ(outcome, c.last);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reader.atEnd(), c.last == Outcome::kPastEnd);
    line = "stale";
    EXPECT_EQ(read(&line), c.last);
    EXPECT_EQ(line, "");
  }
}

class TextLineReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextLineReaderTest, ReadsTheLinesWhenAskedForTheEndBeforeEach) {
  expectCaseRead(GetParam(), true);
}

TEST_P(TextLineReaderTest, ReadsTheSameLinesWhenOnlyReadingLines) {
  expectCaseRead(GetParam(), false);
}

TEST_P(TextLineReaderTest, ShowsTheSameLinesInPlace) {
  expectCaseRead(GetParam(), true, Taking::kShown);
  expectCaseRead(GetParam(), false, Taking::kShown);
}

// The lines of a case and the outcome after them, read in chunks of
// `chunkBytes`.
std::pair<std::vector<std::string>, Outcome> readAll(const ReadCase& c,
                                                     Taking taking,
                                                     std::size_t chunkBytes) {
  ScriptedSource source(c.steps);
  TextLineReader reader(source.source(), c.maxLineBytes, chunkBytes);
  std::vector<std::string> lines;
  std::string copied, scratch;
  std::string_view shown;
  for (;;) {
    Outcome outcome = taking == Taking::kCopied
                          ? reader.readLine(&copied)
                          : reader.readLine(&shown, &scratch);
    if (outcome != Outcome::kLine) return {lines, outcome};
    lines.push_back(taking == Taking::kCopied ? copied : std::string(shown));
  }
}

// Chunks that hold whole lines, where most lines are shown where they lie
// (how far a Ctrl-Z looks ahead depends on the chunk, so the lines are
// those read with copies from chunks of the same size).
TEST_P(TextLineReaderTest, ShowsTheSameLinesInPlaceFromLargeChunks) {
  EXPECT_EQ(readAll(GetParam(), Taking::kShown, 64),
            readAll(GetParam(), Taking::kCopied, 64));
}

INSTANTIATE_TEST_SUITE_P(Table, TextLineReaderTest,
                         ::testing::ValuesIn(kReadCases), CaseName());

TEST(TextLineReaderReleaseTest, AReleasedReaderReadsNothingMore) {
  ScriptedSource source({{"a\r\nb\r\n"}});
  TextLineReader reader(source.source(), 16, 4);
  std::string line;
  ASSERT_EQ(reader.readLine(&line), Outcome::kLine);
  EXPECT_EQ(line, "a");
  reader.release();
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.readLine(&line), Outcome::kPastEnd);
  EXPECT_EQ(line, "");
}

TEST(TextLineReaderDefaultsTest, ALongLineSpansChunksOfTheDefaultSize) {
  const std::string longLine(TextLineReader::kChunkBytes - 1, 'x');
  ScriptedSource source({{longLine + "\r\ny"}});
  TextLineReader reader(source.source());
  std::string line;
  ASSERT_EQ(reader.readLine(&line), Outcome::kLine);
  EXPECT_EQ(line, longLine);
  ASSERT_EQ(reader.readLine(&line), Outcome::kLine);
  EXPECT_EQ(line, "y");
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace callroll
