// The rows of callers the tests put in their bulletins.
#pragma once

#include <string>

#include "caller/caller_row.h"

namespace callroll {

// A caller's row with `name` and `from` padded to their cells, called on
// Jan. 5 at 9:05a at 2400 baud on node 1.
inline CallerRow callerRowFor(const std::string& name,
                              const std::string& from = "SOMEWHERE") {
  CallerRow row;
  row.nameCell = name;
  row.nameCell.resize(24, ' ');
  row.fromCell = from;
  row.fromCell.resize(19, ' ');
  row.dateCell = " Jan. 5";
  row.timeCell = " 9:05a";
  row.extra1Header = "Baud";
  row.extra1Cell = " 2400";
  row.extra2Header = "Node";
  row.extra2Cell = "  1 ";
  return row;
}

}  // namespace callroll
