// The files of a board as the tests and benchmarks build them: the bulletin
// paths of the in-memory boards, files of numbered CR LF lines (the
// configuration file, the drop file), line edits of the sample board's
// files, a copy of the sample board, and the environment of a run that sees
// only what the test gives it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>  // environ
#endif

// Before kAnsi and kPlain below: g++ takes the scoped enumerators
// BulletinPass::kAnsi and kPlain, declared after them, for a shadowing of
// these names (-Wshadow).
#include "bulletin/layout.h"
#include "support/text_lines.h"
#include "support/whole_file.h"

namespace callroll {

// The bulletins and the error log of a board kept in the fake's files.
inline constexpr const char* kAnsi = "LAST.ANS";
inline constexpr const char* kPlain = "LAST.ASC";
inline constexpr const char* kLog = "Callroll.Err";

// An absolute path in the form of the system built for: on Windows a path
// is absolute only with its drive.
inline std::string absolutePath(const std::string& path) {
#ifdef _WIN32
  return "C:" + path;
#else
  return path;
#endif
}

// Lines 1 to `count`, each ended by CR LF: line n is `lines`' line n where it
// has one, else the default, else `absent`.
inline std::string numberedFile(std::map<int, std::string> defaults,
                                const std::map<int, std::string>& lines,
                                int count, const std::string& absent = "") {
  for (auto& [n, text] : lines) defaults[n] = text;
  std::string file;
  for (int n = 1; n <= count; ++n) {
    auto line = defaults.find(n);
    file += (line == defaults.end() ? absent : line->second) + "\r\n";
  }
  return file;
}

// `text` with the given lines (numbered from 1, each one there already)
// replaced, written out with CR LF line ends.
inline std::string withLines(const std::string& text,
                             const std::map<int, std::string>& lines) {
  std::vector<std::string> all = textLines(text);
  for (auto& [n, line] : lines) all.at(n - 1) = line;
  return crLfFile(all);
}

// The sample board's file `name` (its drop file or configuration) with the
// given lines replaced.
inline std::string sampleBoardFile(const std::string& name,
                                   const std::map<int, std::string>& lines) {
  return withLines(readWholeFile(std::filesystem::path(CALLROLL_SOURCE_DIR) /
                                 "examples/board" / name),
                   lines);
}

// A drop file of 52 lines: a local log-on of JOHN DOE of SPRINGFIELD at
// 2400 bps on node 1, with the given lines replaced.
inline std::string dropFile(const std::map<int, std::string>& lines = {}) {
  return numberedFile({{1, "COM0:"},
                       {2, "2400"},
                       {3, "8"},
                       {4, "1"},
                       {5, "38400"},
                       {10, "JOHN DOE"},
                       {11, "SPRINGFIELD"},
                       {15, "100"},
                       {20, "GR"},
                       {28, "3"},
                       {29, "4"}},
                      lines, 52);
}

// A configuration file of 16 lines (or `count`) for a board in the fake's
// files: "Test Board", its drop file DOOR.SYS, the bulletins kPlain and
// kAnsi, the list shown (line 13), with the given lines replaced.
inline std::string boardConfiguration(
    const std::map<int, std::string>& lines = {}, int count = 16) {
  return numberedFile({{1, "x\\Test Board"},
                       {2, "DOOR.SYS"},
                       {3, kPlain},
                       {4, kAnsi},
                       {5, "10"},
                       {6, "20"},
                       {7, "1"},
                       {8, "1"},
                       {9, "0"},
                       {10, "N"},
                       {11, "1"},
                       {12, "2"},
                       {13, "Y"},
                       {14, "N"},
                       {15, "0"},
                       {16, "99"}},
                      lines, count);
}

// Copies the sample board (callroll.cfg and a DOOR.SYS of a local log-on)
// into `folder`.
inline void copySampleBoard(const std::filesystem::path& folder) {
  std::filesystem::copy(
      std::filesystem::path(CALLROLL_SOURCE_DIR) / "examples/board", folder,
      std::filesystem::copy_options::recursive |
          std::filesystem::copy_options::overwrite_existing);
}

// The process's environment without what steers the door (CALLROLL_*, the
// locale, COMSPEC), then LANG=C and `extra`: the environment of a run that
// sees only what the test gives it.
inline std::vector<std::string> doorEnvironment(
    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("CALLROLL_") || entry.starts_with("LC_") ||
        entry.starts_with("LANG=") || entry.starts_with("COMSPEC"))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("LANG=C");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace callroll
