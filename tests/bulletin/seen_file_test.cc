// What a run saw at a bulletin's path, and replacements made only over it.
#include "bulletin/seen_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// The bulletin fixtures.
using namespace ::callroll::testing;

const std::string kOld = "old bulletin\r\n";

// What stands at the path when the reading starts, and what the reading
// says it saw.
struct SeenCase {
  const char* name;
  friend void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.name; }
  bool present;
  int openFailure;  // 0: none
  WriteCondition::Kind kind;
};

class ReadingSeesTest : public ::testing::TestWithParam<SeenCase> {};

TEST_P(ReadingSeesTest, TellsWhatStoodAtThePathAlsoWhenItFails) {
  const SeenCase& c = GetParam();
  FakePlatform fake;
  if (c.present) fake.files["last.ans"] = kOld;
  if (c.openFailure) fake.fail("files.openRead", c.openFailure);
  RowStore store;
  RowColour colour;
  WriteCondition seen = WriteCondition::unchanged({});  // to see it set
  // Every case fails: the file holds no separator, or is not there.
  EXPECT_THROW(readPreviousBulletin(fake.platform().files, "last.ans", 10,
                                    &store, &colour, &seen),
               Failure);
  EXPECT_EQ(seen.kind, c.kind);
  if (c.kind == WriteCondition::Kind::kUnchanged) {
    EXPECT_EQ(seen.identity, fake.identityOf("last.ans"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadingSeesTest,
    ::testing::Values(
        SeenCase{"AFile", true, 0, WriteCondition::Kind::kUnchanged},
        SeenCase{"NoFile", false, 0, WriteCondition::Kind::kMissing},
        SeenCase{"NoFolder", false, fail::kPathNotFound,
                 WriteCondition::Kind::kMissing},
        SeenCase{"NoAccess", true, fail::kPermissionDenied,
                 WriteCondition::Kind::kAnything}),
    CaseName());

// A replacement over what was seen, when another writer did or did not put
// a file there in between.
struct OverCase {
  const char* name;
  friend void PrintTo(const OverCase& c, std::ostream* os) { *os << c.name; }
  bool presentFirst;
  bool writtenMeanwhile;
  bool replaced;
};

class ReplacementTest : public ::testing::TestWithParam<OverCase> {};

TEST_P(ReplacementTest, ReplacesOnlyWhatWasSeen) {
  const OverCase& c = GetParam();
  FakePlatform fake;
  Settings settings = smallSettings();
  if (c.presentFirst) fake.files[settings.ansiBulletinPath] = kOld;
  WriteCondition seen =
      seenAt(fake.platform().files, settings.ansiBulletinPath);
  const std::string other = "another writer's bulletin\r\n";
  if (c.writtenMeanwhile) fake.files[settings.ansiBulletinPath] = other;

  const std::string composed = composeBulletin(
      BulletinPass::kAnsi, settings, johnSmith(), RowStore(), RowColour{1, 35});
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "writeBulletin" : "recreateBulletin");
    if (!c.writtenMeanwhile && how == 1) {
      // The first replacement changed the file: see it again.
      seen = seenAt(fake.platform().files, settings.ansiBulletinPath);
    }
    try {
      if (how == 0)
        writeBulletin(BulletinPass::kAnsi, settings, johnSmith(), RowStore(),
                      RowColour{1, 35}, fake.platform().files, seen);
      else
        recreateBulletin(fake.platform().files, settings.ansiBulletinPath,
                         seen);
      EXPECT_TRUE(c.replaced);
      EXPECT_EQ(fake.files[settings.ansiBulletinPath],
                how == 0 ? composed : "\r\n");
    } catch (const Failure& failure) {
      EXPECT_FALSE(c.replaced);
      EXPECT_EQ(failure, (Failure{fail::kFileAlreadyExists}));
      EXPECT_EQ(fake.files[settings.ansiBulletinPath], other);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, ReplacementTest,
    ::testing::Values(OverCase{"TheFileSeenStillThere", true, false, true},
                      OverCase{"StillNoFile", false, false, true},
                      OverCase{"TheFileSeenReplaced", true, true, false},
                      OverCase{"AFileWhereNoneWas", false, true, false}),
    CaseName());

TEST(ReplacementTest, WithNothingKnownReplacesWhateverStandsThere) {
  FakePlatform fake;
  fake.files["last.ans"] = kOld;
  WriteCondition unknown;
  fake.files["last.ans"] = "changed\r\n";
  recreateBulletin(fake.platform().files, "last.ans", unknown);
  EXPECT_EQ(fake.files["last.ans"], "\r\n");
}

}  // namespace
}  // namespace callroll
