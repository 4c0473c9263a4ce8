// Many runs in a row against one pair of files: the list grows to N rows,
// keeps the newest, and each new row takes the next colour of the cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "bulletin_fixtures.h"
#include "platform/fake/platform.h"

namespace callroll {
namespace {

using testing::johnSmith;
using testing::smallSettings;
using testing::writePass;

// The row lines between separator and bottom border.
std::vector<std::string> rowLines(const std::string& file) {
  std::vector<std::string> lines, rows;
  size_t start = 0;
  for (size_t end; (end = file.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(file.substr(start, end - start));
  auto sep = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.find('\xC7') != std::string::npos;
  });
  for (auto it = sep + 1; it < lines.end(); ++it) {
    if (it->find('\xC8') != std::string::npos) break;
    rows.push_back(*it);
  }
  return rows;
}

std::string nameCell(int caller) {
  char name[32];
  std::snprintf(name, sizeof name, "Caller %02d", caller);
  std::string cell = name;
  cell.resize(24, ' ');
  return cell;
}

TEST(RunSequenceTest, FortyRunsKeepTheNewestRowsInTheirColours) {
  const std::vector<std::string> cycle = {
      "1;35", "1;36", "1;37", "0;31", "0;32", "0;33", "0;34",
      "0;35", "0;36", "0;37", "1;31", "1;32", "1;33", "1;34"};
  constexpr int kKept = 4;
  FakePlatform fake;
  Settings settings = smallSettings();
  settings.callersKept = kKept;

  for (int run = 1; run <= 40; ++run) {
    RowStore store;
    RowColour colour;
    CallerRow row = johnSmith();
    row.nameCell = nameCell(run);
    try {
      readPreviousBulletin(fake.platform().files, settings.ansiBulletinPath,
                           callersListed(settings.callersKept), &store,
                           &colour);
    } catch (const Failure&) {
      ASSERT_EQ(run, 1) << "only the first run finds no bulletin";
      recoverBulletins(fake.platform().files, settings.ansiBulletinPath, settings.plainBulletinPath);
    }
    writePass(BulletinPass::kAnsi, settings, row, &store, &colour, fake.platform().files);
    writePass(BulletinPass::kPlain, settings, row, &store, &colour, fake.platform().files);

    std::vector<std::string> ansi = rowLines(fake.files["last.ans"]);
    std::vector<std::string> plain = rowLines(fake.files["last.txt"]);
    ASSERT_EQ(ansi.size(), static_cast<size_t>(std::min(run, kKept))) << run;
    ASSERT_EQ(plain.size(), ansi.size()) << run;
    for (size_t i = 0; i < ansi.size(); ++i) {
      int caller = run - static_cast<int>(i);
      std::string body = testing::kJohnBody;
      body.replace(0, 24, nameCell(caller));
      EXPECT_EQ(ansi[i], testing::ansiRowLine(cycle[(caller - 1) % 14], body))
          << "run " << run << ", row " << i;
      EXPECT_EQ(plain[i], "\xBA " + body + " \xBA")
          << "run " << run << ", row " << i;
    }
  }
}

}  // namespace
}  // namespace callroll
