// What the reliability tests share on every system: reading a bulletin back
// as a shape, bulletins and board files made for a test. After every fault,
// kill or hostile input each bulletin must be either its old bytes or a whole
// new bulletin.
#pragma once

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletin/writer.h"
#include "platform/fake/platform.h"
#include "support/board_files.h"
#include "support/caller_rows.h"

namespace callroll {

// Where two lists of names first differ ("" when they are equal), so that a
// failure on a list of thousands stays readable.
inline std::string firstDifference(const std::vector<std::string>& got,
                                   const std::vector<std::string>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "row " + std::to_string(i + 1) + ": got " +
         (i < got.size() ? "'" + got[i] + "'" : "nothing") + ", want " +
         (i < want.size() ? "'" + want[i] + "'" : "nothing") + " (" +
         std::to_string(got.size()) + " rows, want " +
         std::to_string(want.size()) + ")";
}

inline std::string nameCell(const std::string& body) {
  std::string name = body.substr(0, 24);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// --- The shape of a bulletin ----------------------------------------------

// A bulletin as the test reads it back. It is complete when it has the whole
// layout: a title that counts its rows, the separator, rows of exactly the
// row shape of its pass, the bottom border, the credit line and the empty
// last line.
struct Shape {
  bool complete = false;
  std::string fault;                // what is wrong when not complete
  std::vector<std::string> bodies;  // newest first, 73 bytes each
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const std::string& body : bodies) out.push_back(nameCell(body));
    return out;
  }
};

inline Shape shapeOf(const std::string& bytes, BulletinPass pass) {
  const bool ansi = pass == BulletinPass::kAnsi;
  Shape shape;
  auto fault = [&](std::string why) {
    shape.fault = std::move(why);
    return shape;
  };
  if (bytes.size() < 4 || bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") != 0)
    return fault("does not end with CR LF CR LF");
  std::vector<std::string> lines = crLfLines(bytes);
  size_t separator = 0;
  while (separator < lines.size() &&
         lines[separator].find('\xC7') == std::string::npos)
    ++separator;
  if (separator == lines.size()) return fault("no separator");

  std::string count;
  for (size_t i = 0; i < separator && count.empty(); ++i) {
    size_t at = lines[i].find("These are the last ");
    if (at == std::string::npos) continue;
    at += 19;
    while (at < lines[i].size() &&
           isdigit(static_cast<unsigned char>(lines[i][at])))
      count.push_back(lines[i][at++]);
  }

  const std::string prefixStart = ansi ? "\xBA \x1b[" : "\xBA ";
  const size_t prefixLength = ansi ? 9 : 2;
  const std::string suffix = ansi ? " \x1b[0;36m\xBA" : " \xBA";
  const std::string bottom =
      "\xC8" + std::string(75, '\xCD') + "\xBC" + (ansi ? "\x1b[0m" : "");
  size_t i = separator + 1;
  for (; i < lines.size() && lines[i] != bottom; ++i) {
    const std::string& row = lines[i];
    if (row.size() != prefixLength + 73 + suffix.size() ||
        row.compare(0, prefixStart.size(), prefixStart) != 0 ||
        row.compare(row.size() - suffix.size(), suffix.size(), suffix) != 0)
      return fault("row " + std::to_string(shape.bodies.size() + 1) +
                   " is not a whole row");
    shape.bodies.push_back(row.substr(prefixLength, 73));
  }
  if (i == lines.size()) return fault("no bottom border");
  if (i + 3 != lines.size() ||
      lines[i + 1].find(" \\ CALLROLL 3.0") == std::string::npos ||
      !lines[i + 2].empty())
    return fault("no credit line and empty last line after the bottom border");
  // The count text shows at most three digits.
  if (count != std::to_string(shape.bodies.size()).substr(0, 3))
    return fault("title counts " + count + " rows, the list holds " +
                 std::to_string(shape.bodies.size()));
  shape.complete = true;
  return shape;
}

// The error log without its first record when that one tells of a lock of
// the bulletins not had, which a run writes once and goes on.
inline std::string withoutLockRecord(const std::string& log) {
  constexpr std::string_view kNote = "(Went on without the lock ";
  size_t second = log.find("\r\n");
  if (second == std::string::npos ||
      log.compare(second + 2, kNote.size(), kNote) != 0)
    return log;
  size_t end = log.find("\r\n", second + 2);
  return end == std::string::npos ? log : log.substr(end + 2);
}

// --- Bulletins made for a test ---------------------------------------------

// A bulletin of the given pass listing `names`, newest first, as the sample
// board's runs write it.
inline std::string bulletinListing(BulletinPass pass,
                                   const std::vector<std::string>& names) {
  Settings settings;
  settings.boardTitle = "The Sample Board";
  settings.accentLetter = "b";
  RowStore store;
  for (size_t i = 1; i < names.size(); ++i) {
    StoredRow stored;
    stored.prefix = pass == BulletinPass::kAnsi ? "\xBA \x1b[1;35m" : "\xBA ";
    stored.body = rowBody(callerRowFor(names[i]));
    store.rows.push_back(stored);
  }
  return composeBulletin(pass, settings, callerRowFor(names.at(0)), store,
                         RowColour{1, 35});
}

inline std::vector<std::string> callerNames(const std::string& stem,
                                            int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// The sample board's drop file with the given lines (1 to 52) replaced.
inline std::string sampleDropFile(const std::map<int, std::string>& lines) {
  return sampleBoardFile("DOOR.SYS", lines);
}

// The sample board's configuration with the given lines (1 to 16) replaced.
inline std::string sampleConfiguration(
    const std::map<int, std::string>& lines) {
  return sampleBoardFile("callroll.cfg", lines);
}

// A copy of the sample board in `folder` keeping 60 callers, with a caller
// on COM1 logging on, over both bulletins listing `rows` callers ("CALLER
// 1" the newest).
inline void copyBoardForLineCaller(const std::filesystem::path& folder,
                                   int rows) {
  copySampleBoard(folder);
  writeWholeFile(folder / "callroll.cfg", sampleConfiguration({{6, "60"}}));
  writeWholeFile(folder / "DOOR.SYS", sampleDropFile({{1, "COM1:"}}));
  const std::vector<std::string> names = callerNames("CALLER ", rows);
  writeWholeFile(folder / "LASTCALL.ANS",
                 bulletinListing(BulletinPass::kAnsi, names));
  writeWholeFile(folder / "LASTCALL.ASC",
                 bulletinListing(BulletinPass::kPlain, names));
}

// The sample board on the fake, showing the list to the caller of the sample
// drop file with `drop`'s lines (COM2 for a remote caller, whose UART's
// carrier is up), with three earlier callers in both bulletins; `breaks`
// opening line breaks make the ANSI bulletin as long as wanted.
inline void sampleBoardOnFake(FakePlatform& fake, const std::string& breaks,
                              const std::map<int, std::string>& drop) {
  fake.files["callroll.cfg"] = boardConfiguration(
      {{1, "x\\The Sample Board"}, {5, "5 255"}, {6, "40"}, {11, breaks}});
  fake.files["DOOR.SYS"] = sampleDropFile(drop);
  fake.time = ClockTime{1, 5, 9, 5};
  fake.registers[764] = {0x0A};
  fake.registers[766] = {0xB0};
  std::vector<std::string> before = callerNames("EARLIER CALLER ", 3);
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, before);
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, before);
}

// A board of many nodes keeping one list: the bulletins LASTCALL.ANS and
// LASTCALL.ASC in its folder bulletins/, and the working folders node1 to
// node`count`, each with the sample board's configuration naming them and
// keeping `kept` callers.
struct SharedBulletins {
  std::filesystem::path ansi;
  std::filesystem::path plain;
  std::vector<std::filesystem::path> nodes;
};

inline SharedBulletins sharedBulletins(const std::filesystem::path& board,
                                       int count, std::size_t kept) {
  std::filesystem::create_directory(board / "bulletins");
  SharedBulletins shared{board / "bulletins" / "LASTCALL.ANS",
                         board / "bulletins" / "LASTCALL.ASC",
                         {}};
  for (int n = 1; n <= count; ++n) {
    shared.nodes.push_back(board / ("node" + std::to_string(n)));
    std::filesystem::create_directory(shared.nodes.back());
    writeWholeFile(shared.nodes.back() / "callroll.cfg",
                   sampleConfiguration({{3, shared.plain.string()},
                                        {4, shared.ansi.string()},
                                        {6, std::to_string(kept)}}));
  }
  return shared;
}

}  // namespace callroll
