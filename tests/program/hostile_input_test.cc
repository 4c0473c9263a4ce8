// Hostile bytes in every file the door reads: control bytes, lines of a
// megabyte, files of ten megabytes without a line end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "run/reliability_support.h"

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

TEST_P(HostileTest, ReactsAsSpecifiedWithinBoundedMemory) {
  const HostileCase& c = GetParam();
  // A list of one caller from an earlier run, and a sign on the plain
  // bulletin that shows whether this run rewrites it.
  ASSERT_TRUE(run().endedByItself());
  spit(board() / "LASTCALL.ASC", "old plain");
  const std::string oldAnsi = slurp(board() / "LASTCALL.ANS");
  fs::remove(board() / "console.out");
  {
    std::string contents = c.contents();
    spit(board() / c.file, contents);
  }  // the test holds no copy while the run's memory is measured
  // A caller on the third port, whose addresses come from Com3.Def.
  if (std::string(c.file) == "Com3.Def")
    spit(board() / "DOOR.SYS", sampleDropFile({{1, "COM3:"}}));
  uintmax_t input = 0;
  for (const auto& entry : fs::directory_iterator(board()))
    if (entry.is_regular_file()) input += entry.file_size();

  Ending ending = run();
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_LE(ending.maxRssKb,
            kMemoryAllowanceKb + 4 * static_cast<long>(input / 1024));

  std::string console = slurp(board() / "console.out");
  std::string ansi = slurp(board() / "LASTCALL.ANS");
  std::string plain = slurp(board() / "LASTCALL.ASC");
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
      shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi).complete);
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

}  // namespace
}  // namespace callroll
