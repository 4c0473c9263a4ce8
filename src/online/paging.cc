/*
 * Turns the caller's screen rows, given outright or read from the drop file's text, into page
 * lengths.
 */
#include "online/paging.h"

#include <algorithm>

#include "base/number.h"

namespace callroll {

Paging pagingForScreen(int rows) {
  rows = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
  return Paging{rows - 1, rows - 1};
}

int screenRowsOf(std::string_view pageLength) {
  float value = 0;
  if (!readNumber(pageLength, &value).ok() || !(value >= kMinScreenRows))
    return kDefaultScreenRows;
  // Compared before the cast, because converting a float beyond int's range is undefined. A value
  // of 132.7 passes and becomes 132.
  if (value >= kMaxScreenRows) return kMaxScreenRows;
  return static_cast<int>(value);
}

Paging pagingFor(const std::optional<ScreenRows>& screen,
                 const DropInfo& drop) {
  if (!screen) return Paging{};
  return pagingForScreen(screen->fromDropFile ? screenRowsOf(drop.screenRows)
                                              : screen->rows);
}

}  // namespace callroll
