#include "bulletin/list_forms.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/cp437.h"
#include "bulletin/bulletin_fixtures.h"
#include "bulletin/writer.h"
#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// The bulletin fixtures.
using namespace ::callroll::testing;

RowStore storeOf(
    std::initializer_list<std::pair<const char*, std::string>> rows) {
  RowStore store;
  for (const auto& [colour, body] : rows)
    store.rows.push_back({std::string("\xBA \x1b[") + colour + "m", body});
  return store;
}

// The form of the list as writeListFile writes it, whole.
std::string listText(ListForm form, const Settings& settings,
                     const CallerRow& row, const RowStore& store,
                     const RowColour& colour) {
  FakePlatform fake;
  writeListFile(form, settings, row, store, colour, fake.platform().files,
                "list");
  return fake.files["list"];
}

// What the text form must be: the plain bulletin of the same list, its form
// feed taken out, in UTF-8.
std::string plainWithoutFormFeed(const Settings& settings, const CallerRow& row,
                                 RowStore store, RowColour colour) {
  startPass(BulletinPass::kPlain, &colour);
  std::string plain =
      composeBulletin(BulletinPass::kPlain, settings, row, store, colour);
  // The plain clear follows the board code.
  const std::string& code =
      settings.useBoardCode1 ? settings.boardCode1 : settings.boardCode2;
  EXPECT_EQ(plain.substr(code.size(), 1), "\f");
  plain.erase(code.size(), 1);
  return utf8FromCp437(plain);
}

struct TextCase {
  const char* name;
  void (*change)(Settings*, RowStore*);
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextFormTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, IsThePlainBulletinWithoutItsFormFeedInUtf8) {
  Settings settings = smallSettings();
  RowStore store = storeOf({{"0;31", kMaryBody}, {"1;37", callerBody("Ann")}});
  GetParam().change(&settings, &store);
  RowColour colour{1, 35};
  EXPECT_EQ(listText(ListForm::kText, settings, johnSmith(), store, colour),
            plainWithoutFormFeed(settings, johnSmith(), store, colour));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TextFormTest,
    ::testing::Values(
        TextCase{"AsConfigured", [](Settings*, RowStore*) {}},
        TextCase{"OneLineBreak",
                 [](Settings* s, RowStore*) { s->openingBreaks = 1; }},
        TextCase{"FiveLineBreaks",
                 [](Settings* s, RowStore*) { s->openingBreaks = 5; }},
        TextCase{"ABoardCodeEndingInABlank",
                 [](Settings* s, RowStore*) { s->boardCode1 = " "; }},
        TextCase{"ABoardCodeThatIsAFormFeed",
                 [](Settings* s, RowStore*) {
                   s->boardCode1 = "";
                   s->boardCode2 = "\x0c";
                   s->useBoardCode1 = false;
                 }},
        TextCase{"NoBoardCode",
                 [](Settings* s, RowStore*) { s->boardCode1.clear(); }},
        TextCase{"NoAccent",
                 [](Settings* s, RowStore*) { s->accentLetter = "N"; }},
        TextCase{"NoTitle",
                 [](Settings* s, RowStore*) { s->boardTitle.clear(); }},
        TextCase{"TheNewCallerAlone",
                 [](Settings*, RowStore* r) { r->rows.clear(); }},
        TextCase{"AThousandRows",
                 [](Settings*, RowStore* r) {
                   for (int i = 0; i < 1000; ++i)
                     r->rows.push_back({"\xBA \x1b[0;32m",
                                        callerBody("C" + std::to_string(i))});
                 }}),
    CaseName());

TEST(JsonFormTest, HoldsTheTitleTheHeadsAndTheCellsNewestFirst) {
  Settings settings = smallSettings();
  EXPECT_EQ(
      listText(ListForm::kJson, settings, johnSmith(),
               storeOf({{"0;31", kMaryBody}}), {1, 35}),
      "{\"title\": \"These are the last 2 Callers to visit  Test BBS\",\n"
      "\"columns\": [\"CallerName\", \"Calling From\", \"Date\", \"Time\", "
      "\"Baud\", \"Node\"],\n"
      "\"callers\": [\n"
      "{\"name\": \"John Smith\", \"from\": \"Springfield, IL\", \"date\": "
      "\"Jan. 5\", \"time\": \"9:05a\", \"extra1\": \"2400\", \"extra2\": "
      "\"1\"},\n"
      "{\"name\": \"Mary Jones\", \"from\": \"Anytown\", \"date\": "
      "\"Sept.15\", \"time\": \"12:30p\", \"extra1\": \"14.4\", \"extra2\": "
      "\"12\"}\n"
      "]}\n");
}

TEST(JsonFormTest, EscapesEveryCellForJson) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "Bob", "\"Bob\""},
      {"quotes and braces", "\"},{\"", "\"\\\"},{\\\"\""},
      {"backslash", "a\\b", "\"a\\\\b\""},
      {"markup", "<img src=x onerror=alert(1)>",
       "\"\\u003cimg src=x onerror=alert(1)\\u003e\""},
      {"ampersand", "A&B", "\"A\\u0026B\""},
      {"control characters", std::string("\x01\x1f\x7f\t", 4),
       "\"\\u0001\\u001f\\u007f\\u0009\""},
      {"a nul byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"code page 437", "\xC9\xCD\x9B", "\"\xE2\x95\x94\xE2\x95\x90\xC2\xA2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonString(c.text), c.json);
  }
}

TEST(JsonFormTest, AnEmptyListOfCarriedRowsStillListsTheNewCaller) {
  std::string json = listText(ListForm::kJson, smallSettings(), johnSmith(),
                              RowStore(), {1, 35});
  EXPECT_NE(json.find("\"callers\": [\n{\"name\": \"John Smith\""),
            std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 5), "}\n]}\n");
}

TEST(HtmlFormTest, EscapesTextForElementsAndAttributes) {
  struct Case {
    const char* name;
    std::string text;
    std::string html;
  };
  const Case cases[] = {
      {"markup", "<img src=x onerror=alert(1)>",
       "&lt;img src=x onerror=alert(1)&gt;"},
      {"quotes", "\"},{\"'", "&quot;},{&quot;&#39;"},
      {"ampersand", "A&amp;", "A&amp;amp;"},
      {"control characters become ?", std::string("a\x01\x1b\x7f\0b", 6),
       "a????b"},
      {"code page 437", "\xBA\xB3", "\xE2\x95\x91\xE2\x94\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(htmlText(c.text), c.html);
  }
}

TEST(HtmlFormTest, IsAPageOfTheBoxInTheBulletinsColours) {
  Settings settings = smallSettings();
  settings.boardTitle = "<Test & BBS>";
  std::string page = listText(ListForm::kHtml, settings, johnSmith(),
                              storeOf({{"0;31", kMaryBody}}), {1, 35});
  EXPECT_EQ(page.substr(0, 16), "<!DOCTYPE html>\n");
  EXPECT_NE(page.find("<title>&lt;Test &amp; BBS&gt;</title>"),
            std::string::npos);
  EXPECT_NE(
      page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
      std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), page.find("http-equiv"));
  // The title line in the accent of letter B, bright yellow.
  EXPECT_NE(page.find("<pre><span class=\"f11 b0\"> /"), std::string::npos);
  // The header: the edge in the frame's cyan, the heads black on grey.
  EXPECT_NE(page.find("<span class=\"f6 b0\">\xE2\x95\x91 </span><span "
                      "class=\"f0 b7\">CallerName "),
            std::string::npos);
  // The new caller's row in bright magenta, Mary's in red, each edge cyan.
  EXPECT_NE(page.find("<span class=\"f6 b0\">\xE2\x95\x91 </span><span "
                      "class=\"f13 b0\">John Smith "),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"f6 b0\">\xE2\x95\x91 </span><span "
                      "class=\"f1 b0\">Mary Jones "),
            std::string::npos);
  EXPECT_NE(page.find(".f13{color:#ff55ff}"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 23), "</pre>\n</body>\n</html>\n");
  // The board code of the opening line is the board's, not the page's.
  EXPECT_EQ(page.find("@CLS@"), std::string::npos);
}

TEST(HtmlFormTest, AnUntitledBoardGetsAPageTitleAllTheSame) {
  Settings settings = smallSettings();
  settings.boardTitle.clear();
  EXPECT_NE(
      listText(ListForm::kHtml, settings, johnSmith(), RowStore(), {1, 35})
          .find("<title>Last callers</title>"),
      std::string::npos);
}

struct DamageCase {
  const char* name;
  std::vector<std::string> lines;
  int code;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedListTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedListTest, FailsWithItsCode) {
  for (ListForm form : {ListForm::kText, ListForm::kJson, ListForm::kHtml}) {
    ListWriter writer(form, "T", [](std::string_view) {});
    std::optional<Failure> failure = failureOf([&] {
      for (const std::string& line : GetParam().lines) writer.line(line);
      writer.finish();
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, GetParam().code);
  }
}

const std::string kSep = "\xC7\xC4\xB6";
const std::string kBottom = "\xC8\xCD\xBC";

INSTANTIATE_TEST_SUITE_P(
    Lists, DamagedListTest,
    ::testing::Values(DamageCase{"Empty", {}, fail::kInputPastEnd},
                      DamageCase{"OneEmptyLine", {""}, fail::kInputPastEnd},
                      DamageCase{"TooFewLinesBeforeTheSeparator",
                                 {"a", "b", "c", kSep},
                                 fail::kInputPastEnd},
                      DamageCase{"NoBottomBorder",
                                 {"o", "t", "b", "h", kSep, "\xBA x"},
                                 fail::kInputPastEnd},
                      DamageCase{"NoCreditLine",
                                 {"o", "t", "b", "h", kSep, kBottom},
                                 fail::kInputPastEnd},
                      DamageCase{"ARowWithoutItsEdge",
                                 {"o", "t", "b", "h", kSep, "x"},
                                 fail::kIllegalFunctionCall}),
    CaseName());

TEST(ListWriterTest, ReadsNoLineAfterTheCreditLineAndSkipsEmptyRows) {
  std::string out;
  ListWriter writer(ListForm::kText, "T",
                    [&](std::string_view bytes) { out += bytes; });
  for (const std::string& line :
       {std::string("o"), std::string("t"), std::string("b"), std::string("h"),
        kSep, std::string(""), std::string("  \xBA r"), kBottom,
        std::string("c")}) {
    EXPECT_FALSE(writer.whole());
    writer.line(line);
  }
  EXPECT_TRUE(writer.whole());
  writer.line("after");
  writer.finish();
  EXPECT_EQ(
      out,
      "o\r\nt\r\nb\r\nh\r\n\xE2\x95\x9F\xE2\x94\x80\xE2\x95\xA2\r\n"
      "\xE2\x95\x91 r\r\n\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x9D\r\nc\r\n\r\n");
}

TEST(ListWriterTest, RefusesMoreRowsThanAnyListHolds) {
  ListWriter writer(ListForm::kJson, "T", [](std::string_view) {});
  for (const char* line : {"o", "t", "b", "h"}) writer.line(line);
  writer.line(kSep);
  for (int i = 0; i < kMostListedRows; ++i) writer.line("\xBA row");
  EXPECT_EQ(failureOf([&] { writer.line("\xBA row"); })->code,
            fail::kSubscriptOutOfRange);
}

TEST(WriteListFileTest, ReplacesTheFileWholeOrLeavesTheOldOne) {
  FakePlatform fake;
  Settings settings = smallSettings();
  fake.files["page.html"] = "old";
  writeListFile(ListForm::kHtml, settings, johnSmith(), RowStore(), {1, 35},
                fake.platform().files, "page.html");
  EXPECT_EQ(
      fake.files["page.html"],
      listText(ListForm::kHtml, settings, johnSmith(), RowStore(), {1, 35}));

  fake.files["list.json"] = "old";
  fake.fail("file.write:list.json", fail::kDiskFull);
  EXPECT_EQ(failureOf([&] {
              writeListFile(ListForm::kJson, settings, johnSmith(), RowStore(),
                            {1, 35}, fake.platform().files, "list.json");
            })->code,
            fail::kDiskFull);
  EXPECT_EQ(fake.files["list.json"], "old");
}

// Both forms come of one pass; a failure of one form's file leaves that
// file's old bytes and costs the other form nothing.
TEST(WriteListFilesTest, WritesEachFormAndAFailureStopsOnlyItsOwn) {
  const Settings settings = smallSettings();
  const RowStore store =
      storeOf({{"1;35", kJohnBody}, {"0;31", std::string(73, '<')}});
  const char* const failing[] = {nullptr, "files.openWrite:page.html",
                                 "file.write:page.html", "file.sync:page.html"};
  for (const char* op : failing) {
    SCOPED_TRACE(op ? op : "nothing fails");
    FakePlatform fake;
    fake.files["page.html"] = "old page";
    fake.files["list.json"] = "old json";
    if (op) fake.fail(op, fail::kDiskFull);
    ListFileJob jobs[] = {{ListForm::kHtml, "page.html", {}, nullptr, nullptr},
                          {ListForm::kJson, "list.json", {}, nullptr, nullptr}};
    writeListFiles(jobs, settings, johnSmith(), store, {1, 35},
                   fake.platform().files);
    // Nothing replaced before its file is closed; each file on the disk.
    EXPECT_EQ(fake.files["page.html"], "old page");
    EXPECT_EQ(fake.files["list.json"], "old json");
    EXPECT_EQ(fake.eventsNamed("file.sync").back(), "file.sync:list.json");
    ASSERT_TRUE(jobs[1].file);
    EXPECT_FALSE(jobs[1].failure);
    ASSERT_TRUE(jobs[1].file->close().ok());
    EXPECT_EQ(fake.files["list.json"],
              listText(ListForm::kJson, settings, johnSmith(), store, {1, 35}));
    if (op) {
      EXPECT_FALSE(jobs[0].file);
      EXPECT_EQ(
          failureOf([&] { std::rethrow_exception(jobs[0].failure); })->code,
          fail::kDiskFull);
      EXPECT_EQ(fake.files["page.html"], "old page");
      continue;
    }
    ASSERT_TRUE(jobs[0].file);
    ASSERT_TRUE(jobs[0].file->close().ok());
    EXPECT_EQ(fake.files["page.html"],
              listText(ListForm::kHtml, settings, johnSmith(), store, {1, 35}));
  }
}

}  // namespace
}  // namespace callroll
