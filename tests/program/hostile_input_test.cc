// Hostile input in every file the door reads: control bytes, lines of a
// megabyte, files of ten megabytes without a line end, files that never end
// or never open.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

const std::string kControlBytes = std::string("A\0B", 3) +
                                  "\x1b[2J\x1b[5mC\xc8"
                                  "D\xff";
constexpr size_t kMegabyte = 1 << 20;

// What a run makes of a hostile input file.
enum class Reaction {
  kConfigurationBox,  // the box on the local screen, bulletins untouched
  kDropFileBox,       // the box on the local screen, bulletins untouched
  kNotRecorded,       // nothing at all happens (a level on the first list)
  kRecorded,          // the caller is on top of both bulletins
  kAlone,             // the caller alone in both bulletins
  kPortFileBox,       // the box after pass Ansi: the plain bulletin untouched
};

struct HostileCase {
  const char* name;
  const char* file;  // the input file, in the board folder
  std::function<std::string()> contents;
  Reaction reaction;
  // Checks of the ANSI bulletin written, where the reaction writes one.
  std::function<void(const std::string& ansi, const Shape& shape)> check;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileTest : public ScratchBoardTest,
                    public ::testing::WithParamInterface<HostileCase> {};

// The peak memory of a run must stay within a fixed allowance plus a few
// times its input; a sanitizer build gets a larger allowance of its own.
constexpr long kMemoryAllowanceKb = (kSanitized ? 512 : 64) * 1024;

TEST_P(HostileTest, ShowsItsBoxOrRecordsTheCallerWithinBoundedMemory) {
  const HostileCase& c = GetParam();
  // A list of one caller from an earlier run, and a sign on the plain
  // bulletin that shows whether this run rewrites it.
  ASSERT_TRUE(run().endedByItself());
  writeWholeFile(board() / "LASTCALL.ASC", "old plain");
  const std::string oldAnsi = readWholeFile(board() / "LASTCALL.ANS");
  fs::remove(board() / "console.out");
  {
    std::string contents = c.contents();
    writeWholeFile(board() / c.file, contents);
  }  // the test holds no copy while the run's memory is measured
  // A caller on the third port, whose addresses come from Com3.Def.
  if (std::string(c.file) == "Com3.Def")
    writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{1, "COM3:"}}));
  uintmax_t input = 0;
  for (const auto& entry : fs::directory_iterator(board()))
    if (entry.is_regular_file()) input += entry.file_size();

  Ending ending = run();
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_LE(ending.maxRssKb,
            kMemoryAllowanceKb + 4 * static_cast<long>(input / 1024));

  std::string console = readWholeFile(board() / "console.out");
  std::string ansi = readWholeFile(board() / "LASTCALL.ANS");
  std::string plain = readWholeFile(board() / "LASTCALL.ASC");
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
  switch (c.reaction) {
    case Reaction::kConfigurationBox:
      EXPECT_NE(console.find("Something is WRONG with  CALLROLL.CFG."),
                std::string::npos);
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kDropFileBox:
      EXPECT_NE(console.find(" CALLROLL reports it Cannot find "),
                std::string::npos);
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kNotRecorded:
      EXPECT_EQ(console, "");
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kPortFileBox: {
      std::string box =
          "ERROR!!_____ Com3.DEF  not defined properly or missing..\r\n";
      ASSERT_GE(console.size(), box.size());
      EXPECT_EQ(console.substr(console.size() - box.size()), box);
      EXPECT_EQ(plain, "old plain");
      break;
    }
    case Reaction::kRecorded:
    case Reaction::kAlone: {
      Shape plainShape = shapeOf(plain, BulletinPass::kPlain);
      ASSERT_TRUE(plainShape.complete) << plainShape.fault;
      EXPECT_EQ(plainShape.bodies, shapeOf(ansi, BulletinPass::kAnsi).bodies);
      break;
    }
  }
  Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
  ASSERT_TRUE(shape.complete) << shape.fault;
  EXPECT_EQ(shape.bodies.size(), c.reaction == Reaction::kAlone ? 1u : 2u);
  if (c.check) c.check(ansi, shape);
  // The next run reads the list on.
  ASSERT_TRUE(run().endedByItself());
  EXPECT_TRUE(
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi)
          .complete);
}

std::string tenMegabytesOf(const std::string& pattern) {
  std::string out = pattern;
  while (out.size() < 10 * kMegabyte) out += out;
  out.resize(10 * kMegabyte);
  return out;
}

// A previous ANSI bulletin of the sample board whose one row is `row`.
std::string previousBulletinWithRow(const std::string& row) {
  std::vector<std::string> lines =
      crLfLines(bulletinListing(BulletinPass::kAnsi, {"EARLIER CALLER"}));
  auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("EARLIER CALLER") != std::string::npos;
  });
  *it = row;
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out.substr(0, out.size() - 2);  // the last line was the empty one
}

const std::string kRowPrefix = "\xBA \x1b[1;35m";

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileTest,
    ::testing::Values(
        // The title is taken as written, control bytes and all.
        HostileCase{"ConfigurationTitleWithControlBytes", "callroll.cfg",
                    [] {
                      return sampleConfiguration({{1, "x\\" + kControlBytes}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape&) {
                      EXPECT_NE(ansi.find(kControlBytes), std::string::npos);
                    }},
        HostileCase{"ConfigurationTitleOfAMegabyte", "callroll.cfg",
                    [] {
                      return sampleConfiguration(
                          {{1, "x\\" + std::string(kMegabyte, 'T')}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape&) {
                      EXPECT_NE(ansi.find(std::string(kMegabyte, 'T')),
                                std::string::npos);
                    }},
        // A numeric line of control bytes reads as 0, and a list of no
        // caller is refused rather than cut to one.
        HostileCase{"ConfigurationNumberOfControlBytes", "callroll.cfg",
                    [] {
                      return sampleConfiguration({{6, kControlBytes}});
                    },
                    Reaction::kConfigurationBox, nullptr},
        // Sixteen lines are read; a file of one line is too short.
        HostileCase{"ConfigurationOfTenMegabytesWithoutALineEnd",
                    "callroll.cfg",
                    [] { return tenMegabytesOf("x\\\x1b\xff"); },
                    Reaction::kConfigurationBox, nullptr},
        // No file's name holds a NUL; the path names no file.
        HostileCase{"DropFilePathWithANul", "callroll.cfg",
                    [] {
                      return sampleConfiguration(
                          {{2, std::string("DOOR.SYS\0.BAK", 13)}});
                    },
                    Reaction::kDropFileBox, nullptr},
        // Control bytes of a caller's name never reach a bulletin.
        HostileCase{"DropFileNameWithControlBytes", "DOOR.SYS",
                    [] {
                      return sampleDropFile({{10, kControlBytes}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape& shape) {
                      EXPECT_EQ(shape.bodies[0].substr(0, 25),
                                "A?B?[2J?[5mC?D?         \xB3");
                      EXPECT_EQ(ansi.find('\0'), std::string::npos);
                    }},
        HostileCase{
            "DropFileNameOfAMegabyte", "DOOR.SYS",
            [] {
              return sampleDropFile({{10, std::string(kMegabyte, 'N')}});
            },
            Reaction::kRecorded,
            [](const std::string&, const Shape& shape) {
              EXPECT_EQ(shape.bodies[0].substr(0, 25),
                        std::string(24, 'N') + "\xB3");
            }},
        // One line, the port: the level reads as 0, which the sample's
        // short first list holds, so the caller is not recorded.
        HostileCase{
            "DropFileOfTenMegabytesWithoutALineEnd", "DOOR.SYS",
            [] { return tenMegabytesOf(std::string("\0\x1b\xc8\xff", 4)); },
            Reaction::kNotRecorded, nullptr},
        // Carried rows keep their bytes.
        HostileCase{"PreviousRowWithControlBytes", "LASTCALL.ANS",
                    [] {
                      std::string body = kControlBytes;
                      body.erase(body.find('\xc8'), 1);
                      body.resize(73, '\xff');
                      return previousBulletinWithRow(kRowPrefix + body +
                                                     " \x1b[0;36m\xBA");
                    },
                    Reaction::kRecorded,
                    [](const std::string&, const Shape& shape) {
                      std::string body = kControlBytes;
                      body.erase(body.find('\xc8'), 1);
                      body.resize(73, '\xff');
                      EXPECT_EQ(shape.bodies[1], body);
                    }},
        // A row holding code 200 is the bottom border: no row is carried.
        HostileCase{
            "PreviousRowWithByte200", "LASTCALL.ANS",
            [] { return previousBulletinWithRow(kRowPrefix + kControlBytes); },
            Reaction::kAlone, nullptr},
        HostileCase{"PreviousRowOfAMegabyte", "LASTCALL.ANS",
                    [] {
                      return previousBulletinWithRow(
                          kRowPrefix + std::string(kMegabyte, 'R'));
                    },
                    Reaction::kRecorded,
                    [](const std::string&, const Shape& shape) {
                      EXPECT_EQ(shape.bodies[1], std::string(73, 'R'));
                    }},
        // No separator before the end of the file: recovered.
        HostileCase{
            "PreviousBulletinOfTenMegabytesWithoutALineEnd", "LASTCALL.ANS",
            [] { return tenMegabytesOf(std::string("\0\x1b\xc8\xff", 4)); },
            Reaction::kAlone, nullptr},
        // The port-address file is read after pass Ansi; none of these
        // gives a register address.
        HostileCase{
            "PortFileOfControlBytes", "Com3.Def",
            [] { return kControlBytes + "\r\n" + kControlBytes + "\r\n"; },
            Reaction::kPortFileBox, nullptr},
        HostileCase{"PortFileNumberOfAMegabyte", "Com3.Def",
                    [] { return std::string(kMegabyte, '7') + "\r\n"; },
                    Reaction::kPortFileBox, nullptr},
        HostileCase{"PortFileOfTenMegabytesWithoutALineEnd", "Com3.Def",
                    [] { return tenMegabytesOf(" "); }, Reaction::kPortFileBox,
                    nullptr}),
    CaseName());

// Input files that never end or never open: an endless device or a FIFO
// without a writer in place of the drop file, the configuration or the
// previous ANSI bulletin. The run ends by itself, within bounded memory,
// with the reaction of that file's step.
struct EndlessCase {
  const char* name;
  const char* file;    // the input file, in the board folder
  const char* device;  // what it links to; nullptr: a FIFO without a writer
  const char* box;     // what the local screen must show; nullptr: no check
};

void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.name; }

class EndlessInputTest : public ScratchBoardTest,
                         public ::testing::WithParamInterface<EndlessCase> {};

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
    EXPECT_NE(readWholeFile(board() / "console.out").find(c.box),
              std::string::npos);
  }
}

constexpr const char* kDropBox = " CALLROLL reports it Cannot find ";
constexpr const char* kConfigBox = "Something is WRONG with  CALLROLL.CFG.";

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInputTest,
    ::testing::Values(EndlessCase{"DropFileOfEndlessZeros", "DOOR.SYS",
                                  "/dev/zero", kDropBox},
                      EndlessCase{"DropFileFifoWithoutWriter", "DOOR.SYS",
                                  nullptr, kDropBox},
                      EndlessCase{"ConfigurationOfEndlessZeros", "callroll.cfg",
                                  "/dev/zero", kConfigBox},
                      EndlessCase{"ConfigurationFifoWithoutWriter",
                                  "callroll.cfg", nullptr, kConfigBox},
                      EndlessCase{"PreviousBulletinOfEndlessZeros",
                                  "LASTCALL.ANS", "/dev/zero", nullptr},
                      EndlessCase{"PreviousBulletinOfAFullDevice",
                                  "LASTCALL.ANS", "/dev/full", nullptr},
                      EndlessCase{"PreviousBulletinFifoWithoutWriter",
                                  "LASTCALL.ANS", nullptr, nullptr}),
    CaseName());

// A Ctrl-Z inside the drop file is a byte of its line: the caller who puts
// one in their name is recorded with it shown as "?", at their level.
class DropFileCtrlZTest : public ScratchBoardTest {};

TEST_F(DropFileCtrlZTest, InACallersNameIsAnOrdinaryControlByte) {
  writeWholeFile(board() / "DOOR.SYS",
                 sampleDropFile({{10, std::string("JANE\x1a") + "DOE"}}));
  ASSERT_TRUE(run().endedByItself());
  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  ASSERT_FALSE(ansi.names().empty());
  EXPECT_EQ(ansi.names().front(), "JANE?DOE");
  Shape plain =
      shapeOf(readWholeFile(board() / "LASTCALL.ASC"), BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), ansi.names());
}

}  // namespace
}  // namespace callroll
