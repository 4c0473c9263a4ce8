// Many nodes writing the list's page and JSON at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

// The caller names of a JSON list, in order; empty when it is not whole.
std::vector<std::string> jsonNames(const std::string& json) {
  std::vector<std::string> names;
  if (!json.starts_with("{\"title\": ") || !json.ends_with("]}\n")) return {};
  const std::string key = "{\"name\": \"";
  for (size_t at = json.find(key); at != std::string::npos;
       at = json.find(key, at + 1)) {
    size_t start = at + key.size();
    names.push_back(json.substr(start, json.find('"', start) - start));
  }
  return names;
}

// The caller names of a page, in order; empty when it is not whole.
std::vector<std::string> pageNames(const std::string& page) {
  std::vector<std::string> names;
  if (!page.starts_with("<!DOCTYPE html>\n") ||
      !page.ends_with("</pre>\n</body>\n</html>\n"))
    return {};
  // The text of each line of the box, its tags taken out (a row in the
  // frame's colour is one span with its edge).
  const std::string edge = "\xE2\x95\x91 ";
  size_t start = page.find("<pre>");
  for (size_t end; (end = page.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string text;
    bool inTag = false;
    for (char c : page.substr(start, end - start)) {
      if (c == '<') inTag = true;
      if (!inTag) text.push_back(c);
      if (c == '>') inTag = false;
    }
    if (!text.starts_with(edge) || text.starts_with(edge + "CallerName"))
      continue;
    std::string name =
        text.substr(edge.size(), text.find("\xE2\x94\x82") - edge.size());
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

// True when `part` is a run of `whole` that reaches its end or holds `kept`.
bool isListOfOneRun(const std::vector<std::string>& part,
                    const std::vector<std::string>& whole, size_t kept) {
  for (size_t i = 0; i < whole.size(); ++i) {
    size_t n = std::min(kept, whole.size() - i);
    if (part.size() == n &&
        std::equal(part.begin(), part.end(), whole.begin() + i))
      return true;
  }
  return false;
}

TEST(MultinodeListFormsTest, ThePageAndTheJsonAreAlwaysWholeAndOneRunsList) {
  constexpr int kNodes = 16;
  constexpr int kRounds = 5;
  constexpr size_t kKept = 40;
  Scratch board;
  const auto [ansi, plain, nodes] =
      sharedBulletins(board.path(), kNodes, kKept);
  const fs::path page = board / "bulletins" / "last.html";
  const fs::path json = board / "bulletins" / "last.json";
  // Every caller so far, newest first, none dropped.
  std::vector<std::string> history;
  size_t reads = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int n = 1; n <= kNodes; ++n)
      writeWholeFile(nodes[n - 1] / "DOOR.SYS",
                     sampleDropFile({{10, "R" + std::to_string(round) +
                                              " NODE " + std::to_string(n)}}));
    // Read both files over and over while the nodes write them.
    std::vector<std::vector<std::string>> seenJson, seenPages;
    std::atomic<bool> done = false;
    std::thread reader([&] {
      while (!done) {
        if (fs::exists(json))
          seenJson.push_back(jsonNames(readWholeFile(json)));
        if (fs::exists(page))
          seenPages.push_back(pageNames(readWholeFile(page)));
      }
    });
    std::vector<pid_t> runs;
    for (const fs::path& node : nodes) {
      pid_t pid = fork();
      if (pid == 0) {
        if (chdir(node.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        setenv("CALLROLL_CONSOLE", "/dev/null", 1);
        alarm(kHangGuardSeconds);
        execl(CALLROLL_BINARY, "callroll", "--html", page.c_str(), "--json",
              json.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      runs.push_back(pid);
    }
    for (pid_t pid : runs) ASSERT_TRUE(finish(pid).endedByItself());
    done = true;
    reader.join();

    std::vector<std::string> list =
        shapeOf(readWholeFile(ansi), BulletinPass::kAnsi).names();
    ASSERT_EQ(list.size(), std::min<size_t>(kKept, kNodes * round));
    // Once every run is over, both hold the list of the bulletins.
    EXPECT_EQ(jsonNames(readWholeFile(json)), list);
    EXPECT_EQ(pageNames(readWholeFile(page)), list);
    for (const fs::path& node : nodes)
      EXPECT_FALSE(fs::exists(node / "Callroll.Err"))
          << readWholeFile(node / "Callroll.Err");

    // Every read while the runs went on found a whole file holding the list
    // of one run: its caller on top of the list before it.
    history.insert(history.begin(), list.begin(), list.begin() + kNodes);
    for (const auto* seen : {&seenJson, &seenPages}) {
      reads += seen->size();
      for (const std::vector<std::string>& names : *seen)
        ASSERT_TRUE(isListOfOneRun(names, history, kKept))
            << (names.empty() ? "a file that was not whole"
                              : "a mix, from " + names.front());
    }
  }
  EXPECT_GT(reads, 0u);
}

}  // namespace
}  // namespace callroll
