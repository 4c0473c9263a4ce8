// How a showing is cut into pages: for the caller's screen when the board
// tells its rows, else in the pages of old.
#pragma once

#include <optional>
#include <string_view>

#include "caller/drop_file.h"

namespace callroll {

// The lines of a bulletin each page of a showing holds before its MORE
// prompt. Without a screen the first page holds 29 lines and every later
// one 21.
struct Paging {
  int firstPage = 29;
  int laterPages = 21;
  bool operator==(const Paging&) const = default;
};

// The screens a showing is paged for, and the rows taken when the drop file
// gives none that fits.
inline constexpr int kMinScreenRows = 10;
inline constexpr int kMaxScreenRows = 9999;
inline constexpr int kDefaultScreenRows = 24;

// The caller's screen as the board's command line gives it: a number of
// rows, or the page length of the drop file.
struct ScreenRows {
  bool fromDropFile = false;
  int rows = kDefaultScreenRows;  // when not fromDropFile
};

// The paging for a screen of `rows` rows (kMinScreenRows to kMaxScreenRows):
// every page, the first too, holds rows - 1 lines. The showing starts on a
// cleared screen with line n on row n, so the first MORE prompt stands on
// the last row under the title, the heads and the newest rows; each later
// page writes its first line over the prompt and scrolls, so that it fills
// the screen above its own prompt on the last row again.
Paging pagingForScreen(int rows);

// The rows a drop file's page length (DropInfo::screenRows) gives: the whole
// part of the number its text reads as, at most kMaxScreenRows;
// kDefaultScreenRows when it is below kMinScreenRows, or the text is empty or
// reads as no number that single precision holds.
int screenRowsOf(std::string_view pageLength);

// The paging of a showing to the caller of `drop`: the pages of old without
// a screen; else pagingForScreen of the rows given or, for fromDropFile,
// of screenRowsOf(drop.screenRows).
Paging pagingFor(const std::optional<ScreenRows>& screen, const DropInfo& drop);

}  // namespace callroll
