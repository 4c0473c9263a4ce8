// The character set the board writes the caller's texts in.
#pragma once

#include "base/cp437.h"
#include "caller/drop_file.h"

namespace callroll {

// With Charset::kUtf8, turns the caller's texts (userName, callingFrom) from
// UTF-8 into code page 437 as cp437FromUtf8 (base/cp437.h) does; every other
// field is left as it stands. With Charset::kCp437 nothing changes. The
// cleaning of the cells (sanitizeCell, caller_row.h) comes after.
void readCallerTexts(Charset charset, DropInfo* drop);

}  // namespace callroll
