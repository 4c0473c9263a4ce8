// Composing and writing the two bulletins.
#pragma once

#include <string>

#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "caller/caller_row.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "run/failure.h"

namespace callroll {

// One step of the 14-colour cycle: 1;35, 1;36, 1;37, 0;31 ... 0;37, 1;31 ...
void advanceRowColour(RowColour* colour);

// The count text of the title: the row count in decimal after one blank, held
// in four characters with trailing blanks removed (" 5", " 100", " 100" for
// 1000 or more, which show their first three digits).
std::string countText(int rows);

// The title line without its line end, for the given style and row count.
std::string titleLine(const BulletinStyle& style, int rows,
                      const std::string& boardTitle);

// The 73-byte body of a row made from the new caller's cells.
std::string rowBody(const CallerRow& row);

// The whole bulletin file of a pass, byte for byte: the new caller on top,
// then the rows of `store` in order with their stored prefixes.
std::string composeBulletin(BulletinPass pass, const Settings& settings,
                            const CallerRow& row, const RowStore& store,
                            const RowColour& colour);

// One pass up to its hand-over. In the Ansi pass advances *colour; in the
// Plain pass sets every stored prefix to code 186 and a blank. Composes the
// file (phase 400), clears the local screen, then marks phase 500, installs
// the error log as the handler in force and writes the file of the pass,
// replacing the old one only once the whole file is written. Failures are
// raised through `control`.
void writeBulletin(BulletinPass pass, const Settings& settings,
                   const CallerRow& row, RowStore* store, RowColour* colour,
                   FileSystem& files, Console& console,
                   FailureControl& control);

}  // namespace callroll
