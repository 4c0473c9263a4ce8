// Composing and writing the two bulletins.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "bulletin/seen_file.h"
#include "caller/caller_row.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace callroll {

// One step of the 14-colour cycle: 1;35, 1;36, 1;37, 0;31 ... 0;37, 1;31 ...
// A foreground below 30 starts the cycle at 31 with the intensity kept; one
// of 37 or more swaps the intensity (0 and 1; any other value read from a
// damaged bulletin becomes 0) and goes back to 31. Afterwards the foreground
// is always 31 to 37.
void advanceRowColour(RowColour* colour);

// The count text of the title: the row count in decimal after one blank, held
// in four characters with trailing blanks removed (" 5", " 100", " 100" for
// 1000 or more, which show their first three digits).
std::string countText(int rows);

// The title line without its line end, for the given style and row count:
// accent, " /", p blanks, the title text, p blanks, accent, "\", reset. The
// title text is centred to at least 70 characters; it is one column wider
// than the box for each character beyond 71.
std::string titleLine(const BulletinStyle& style, int rows,
                      const std::string& boardTitle);

// The 73-byte body of a row made from the new caller's cells.
std::string rowBody(const CallerRow& row);

// The whole bulletin file of a pass, byte for byte: the new caller on top,
// then the rows of `store` in order, with their stored prefixes in the Ansi
// pass and with code 186 and a blank, whatever is stored, in the Plain pass
// (so that one store serves both passes). Board code, line breaks
// (whole part, 1 to 32767), accent letter and title come from `settings`.
// Takes time and memory linear in the rows.
std::string composeBulletin(BulletinPass pass, const Settings& settings,
                            const CallerRow& row, const RowStore& store,
                            const RowColour& colour);

// The body of a caller row that a file from outside the run (a pending
// caller) gives: `line` must be one row body of the layout of rowBody, 73
// bytes with code 179 after each cell and a blank where rowBody puts one;
// its cells are then cleaned as the drop file's are (sanitizeCell: bytes
// below 32, 127, 200 and 255 become "?"), so that no such row can end the
// list or reach a terminal. False, *body untouched, for any other line.
bool checkedRowBody(std::string_view line, std::string* body);

// Puts the caller rows `bodies` (oldest first) on top of *store as their own
// runs would have: each with the next colour of the cycle (*colour advanced
// once per row), the newest on top. The store then keeps its newest n - 1
// rows, n being the callers a bulletin lists, without a second copy of
// the store: the rows that make way are dropped first. Never fails.
void takeInRows(const std::vector<std::string>& bodies, int n, RowStore* store,
                RowColour* colour);

// Calls `each` with every line of the bulletin of composeBulletin, without
// its line end, in order, composing as it goes, so that the whole bulletin
// is never held in memory.
void forEachBulletinLine(BulletinPass pass, const Settings& settings,
                         const CallerRow& row, const RowStore& store,
                         const RowColour& colour,
                         const std::function<void(std::string_view)>& each);

// The start of a pass, in memory: in the Ansi pass advances *colour; the
// Plain pass changes nothing. Never fails.
void startPass(BulletinPass pass, RowColour* colour);

// Writes the file of the pass, the bytes of composeBulletin, replacing the
// old one only once the whole file is written: a failure of the open, of any
// write or of the close leaves the old file as it was, and throws Failure
// with its code. The bytes go out in pieces as they are composed, so that
// the whole bulletin is never held in memory. The file replaces only what
// `over` allows (FileSystem::openWrite): when another writer has replaced
// the file since, throws Failure with fail::kFileAlreadyExists and leaves
// that writer's file.
void writeBulletin(BulletinPass pass, const Settings& settings,
                   const CallerRow& row, const RowStore& store,
                   const RowColour& colour, FileSystem& files,
                   const WriteCondition& over = {});

}  // namespace callroll
