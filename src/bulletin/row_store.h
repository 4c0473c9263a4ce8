// The rows carried over from the previous ANSI bulletin.
#pragma once

#include <string>
#include <vector>

namespace callroll {

struct StoredRow {
  std::string prefix;  // up to 9 bytes: code 186, blank, the row colour
  std::string body;    // up to 73 bytes
  bool operator==(const StoredRow&) const = default;
};

// Newest first. Holds at most N - 1 rows, N being the callers a bulletin lists.
struct RowStore {
  std::vector<StoredRow> rows;
  int count() const { return static_cast<int>(rows.size()); }
};

}  // namespace callroll
