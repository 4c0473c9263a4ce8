// Reading numbers and switches from text, the same way everywhere: the
// configuration, the drop file, the bulletin reader and the port-address
// files all read their numbers here.
#pragma once

#include <string_view>

#include "base/status.h"

namespace callroll {

// The number that `text` reads as: leading blanks are skipped, the longest
// prefix that forms a decimal number (sign, digits, decimal point, exponent
// with E or e whose digits follow) is taken, and text without one reads as 0.
// Only blanks count as leading blanks; a tab ends the reading at once. The
// value is the single-precision real nearest to the decimal text; one too
// small in magnitude for single precision reads as 0. A value too large for
// one fails with fail::kOverflow and leaves *value unchanged.
Status readNumber(std::string_view text, float* value);

// True when `text`, upper-cased, is exactly "Y".
bool readSwitch(std::string_view text);

}  // namespace callroll
