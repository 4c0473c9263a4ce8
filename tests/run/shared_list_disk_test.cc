// The pending callers of a folder on the real disk, taken in through the
// system's own file layer: more of them than the layer holds open at once,
// each ordered by its file's time, and every file that holds no row (too
// long, too short) moved aside, while what is no file stays unread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/writer.h"
#include "platform/fake/platform.h"
#include "platform/native_platform.h"
#include "run/shared_list.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;

TEST(SharedListDiskTest, TakesInEveryRowOldestFirstAndSetsAsideTheRest) {
  constexpr int kRows = 600;
  ScratchFolder dir;
  const std::string list = (dir / "LAST.ANS").string();
  writeWholeFile(list, "\r\n");
  NativeFileSystem files;
  std::string resolved = list;
  ASSERT_TRUE(files.resolve(list, &resolved).ok());
  const std::string pending = resolved + ".pending.";
  const std::string row = rowBody(testing::johnSmith()) + "\r\n";
  // Named in one order, timed in the other: the time decides.
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<std::string> expected;
  for (int i = 0; i < kRows; ++i) {
    const std::string name = pending + "host." + std::to_string(i);
    std::string bytes = row;
    bytes.replace(0, 4, std::to_string(1000 + i));
    writeWholeFile(name, bytes);
    fs::last_write_time(name, start + std::chrono::seconds(kRows - i));
    expected.insert(expected.begin(), bytes.substr(0, bytes.size() - 2));
  }
  const std::vector<std::pair<std::string, std::string>> noRows = {
      {"long", row + "x"},
      {"two", row + row},
      {"short", row.substr(1)},
      {"unended", row.substr(0, row.size() - 2) + "xx"},
  };
  for (const auto& [name, bytes] : noRows)
    writeWholeFile(pending + name, bytes);
  fs::create_directory(pending + "folder");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((pending + "fifo").c_str(), 0600), 0);
#endif

  FakePlatform fake;
  SharedList shared(files, fake.platform().clock);
  ASSERT_TRUE(shared.lock(list));
  shared.clearAndFindPending(list, (dir / "LAST.ASC").string());
  std::vector<std::string> notTakenIn, setAside;
  const std::vector<std::string>& rows = shared.pendingRows(
      [&](const std::string& path, int) { notTakenIn.push_back(path); },
      [&](const std::string& path, int code) {
        EXPECT_EQ(code, fail::kBadFileMode);
        setAside.push_back(path);
      });
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(notTakenIn.empty());
  std::sort(setAside.begin(), setAside.end());
  std::vector<std::string> asideExpected;
  for (const auto& [name, bytes] : noRows) {
    asideExpected.push_back(pending + name + ".bad");
    EXPECT_EQ(readWholeFile(pending + name + ".bad"), bytes) << name;
  }
  std::sort(asideExpected.begin(), asideExpected.end());
  EXPECT_EQ(setAside, asideExpected);

  // Once the bulletin holds them the files go; what is no file stays.
  shared.removePendingRows([&](const std::string& path, int) {
    ADD_FAILURE() << "not removed: " << path;
  });
  for (int i = 0; i < kRows; ++i)
    EXPECT_FALSE(fs::exists(pending + "host." + std::to_string(i))) << i;
  EXPECT_TRUE(fs::is_directory(pending + "folder"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_fifo(pending + "fifo"));
#endif
}

}  // namespace
}  // namespace callroll
