// A Ctrl-Z inside the drop file is a byte of its line: the caller who puts
// one in their name is recorded with it shown as "?", at their level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/reliability_support.h"

namespace callroll {
namespace {

class DropFileCtrlZTest : public ScratchBoardTest {};

TEST_F(DropFileCtrlZTest, InACallersNameIsAnOrdinaryControlByte) {
  spit(board() / "DOOR.SYS", sampleDropFile({{10, "JANE\x1a" "DOE"}}));
  ASSERT_TRUE(run().endedByItself());
  Shape ansi = shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  ASSERT_FALSE(ansi.names().empty());
  EXPECT_EQ(ansi.names().front(), "JANE?DOE");
  Shape plain = shapeOf(slurp(board() / "LASTCALL.ASC"), BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), ansi.names());
}

}  // namespace
}  // namespace callroll
