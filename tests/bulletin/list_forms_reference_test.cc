// The composer of the list's forms against the reference it replaced
// (reference_list_writer.h), on bulletins made and then damaged at random
// with a fixed seed: the same bytes, or the same failure, every time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/list_forms.h"
#include "bulletin/reference_list_writer.h"
#include "bulletin/writer.h"

namespace callroll {
namespace {

using testing::callerBody;
using testing::johnSmith;
using testing::kJohnBody;
using testing::kMaryBody;
using testing::smallSettings;

// What ListWriter made of the lines: its bytes, or its failure's code.
struct Outcome {
  std::string bytes;
  int failure = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome composed(ListForm form, const std::vector<std::string>& lines) {
  Outcome out;
  ListWriter writer(form, "Board <&> \"'\x82",
                    [&](std::string_view bytes) { out.bytes.append(bytes); });
  try {
    for (const std::string& line : lines) {
      if (writer.whole()) break;
      writer.line(line);
    }
    writer.finish();
  } catch (const Failure& failure) {
    out.failure = failure.code;
  }
  // The page's head is composed once, where the palette is; the reference
  // has none, so the page is compared from the <pre> on.
  if (form == ListForm::kHtml) {
    size_t pre = out.bytes.find("<pre>");
    if (pre != std::string::npos) out.bytes.erase(0, pre);
  }
  return out;
}

// A bulletin of a few rows in colours of the cycle, as lines.
std::vector<std::string> bulletinLines(std::mt19937& random) {
  RowStore store;
  const char* colours[] = {"0;31", "1;35", "0;37", "1;36"};
  const std::string bodies[] = {kMaryBody, kJohnBody, callerBody("Ann"),
                                callerBody("B<o>b & \"Sue\" \\ 'Al'")};
  int rows = static_cast<int>(random() % 6);
  for (int i = 0; i < rows; ++i)
    store.rows.push_back(
        {std::string("\xBA \x1b[") + colours[random() % 4] + "m",
         bodies[random() % 4]});
  std::vector<std::string> lines;
  forEachBulletinLine(BulletinPass::kAnsi, smallSettings(), johnSmith(), store,
                      RowColour{1, 35},
                      [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Bytes that mean something to a form or to the screen.
char telling(std::mt19937& random) {
  static const char kBytes[] =
      "\x1b[;m0123456789&<>\"'\\\x01\x7f\x82\xBA\xC7\xC8 ";
  return kBytes[random() % (sizeof kBytes - 1)];
}

void damage(std::vector<std::string>* lines, std::mt19937& random) {
  int changes = static_cast<int>(random() % 8);
  for (int i = 0; i < changes && !lines->empty(); ++i) {
    std::string& line = (*lines)[random() % lines->size()];
    size_t at = line.empty() ? 0 : random() % (line.size() + 1);
    switch (random() % 5) {
      case 0:
        line.insert(at, 1, telling(random));
        break;
      case 1:
        if (at < line.size()) line[at] = static_cast<char>(random());
        break;
      case 2:
        line.resize(at);
        break;
      case 3:
        line.insert(at, "\x1b[" + std::to_string(random() % 50) + ";" +
                            std::to_string(random() % 50) + "m");
        break;
      case 4:
        lines->erase(lines->begin() +
                     static_cast<std::ptrdiff_t>(random() % lines->size()));
        break;
    }
  }
}

TEST(ListFormsReferenceTest, EveryFormMatchesTheReferenceOnDamagedBulletins) {
  std::mt19937 random(20261226);
  for (int turn = 0; turn < 3000; ++turn) {
    std::vector<std::string> lines = bulletinLines(random);
    if (turn > 0) damage(&lines, random);
    for (ListForm form : {ListForm::kText, ListForm::kJson, ListForm::kHtml}) {
      SCOPED_TRACE("turn " + std::to_string(turn) + ", form " +
                   std::to_string(static_cast<int>(form)));
      Outcome got = composed(form, lines);
      auto [bytes, failure] = reference::listForm(form, lines);
      ASSERT_EQ(got.failure, failure);
      // What came before a failure is no whole form.
      if (failure == 0) {
        ASSERT_EQ(got.bytes, bytes);
      }
    }
  }
}

// The page composes the markup around a row's body once for each row start
// and row end and the colour before it: rows in every colour, three times
// round, some after a line that leaves another colour, and starts and ends of
// other lengths.
TEST(ListFormsReferenceTest,
     RowsInEveryColourAfterEveryColourMatchTheReference) {
  const std::string sequences[] = {"0;31", "1;31", "0;37", "1;37", "0;44",
                                   "5;33", "",     "39",   "1;40", "0;36"};
  RowStore store;
  for (int round = 0; round < 3; ++round)
    for (const std::string& sequence : sequences)
      for (const std::string& body :
           {std::string(kMaryBody), callerBody("A&<>'\"")})
        store.rows.push_back({"\xBA \x1b[" + sequence + "m", body});
  std::vector<std::string> lines;
  forEachBulletinLine(BulletinPass::kAnsi, smallSettings(), johnSmith(), store,
                      RowColour{1, 35},
                      [&](std::string_view line) { lines.emplace_back(line); });
  size_t rows = 0;
  for (std::string& line : lines) {
    if (line.find('\xBA') != 0 || line.size() < 80) continue;
    // Most rows end on another background, which the next row starts on;
    // every seventh ends with more than a short end.
    const size_t last = line.rfind('\x1b');
    if (++rows % 9 != 0)
      line.replace(last, 2, "\x1b[0;4" + std::to_string(rows * 5 % 8) + ";");
    if (rows % 7 == 0) line += " \x1b[1;32mend of the row\x1b[0m";
  }
  ASSERT_GE(rows, std::size(sequences) * 4);
  Outcome got = composed(ListForm::kHtml, lines);
  auto [bytes, failure] = reference::listForm(ListForm::kHtml, lines);
  ASSERT_EQ(failure, 0);
  EXPECT_EQ(got.failure, 0);
  EXPECT_EQ(got.bytes, bytes);
}

TEST(ListFormsReferenceTest, TextEscapesMatchTheReferenceForEveryByte) {
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  EXPECT_EQ(htmlText(every), reference::referenceHtmlText(every));
  EXPECT_EQ(jsonString(every), reference::referenceJsonString(every));
  EXPECT_EQ(htmlText(""), "");
  EXPECT_EQ(jsonString(""), "\"\"");
}

}  // namespace
}  // namespace callroll
