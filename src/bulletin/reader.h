// Reading the previous ANSI bulletin back as the store of the list, and the
// recovery when it cannot be read.
#pragma once

#include <string>

#include "base/failure.h"
#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "bulletin/seen_file.h"
#include "platform/platform.h"

namespace callroll {

// N, the number of callers a bulletin lists: the whole part of callersKept,
// and at least 1.
int callersListed(float callersKept);

// If body positions 47 and 48 both hold a blank, moves positions 48 to 55 one
// place left and puts a blank at 55, keeping the length. A body too short to
// have a position 55 keeps positions 1 to 46, takes what stands at 48 onwards
// one place left and ends with a blank, so that it keeps its length too.
void fixUpBody(std::string* body);

// Reads the rows of the ANSI bulletin at `path` into *store
// (emptied first; newest first, at most n - 1 of them, each body fixed up) and
// the previous run's colour from the first row's prefix into *colour (0 and 0
// when no row was read). The rows are those between the first line holding
// code 199 and the next line holding code 200, or the end of the file; empty
// lines among them are skipped. A file that is missing, ends before its
// separator or among empty lines after it, or holds a non-empty row line
// without code 186 (fail::kIllegalFunctionCall) throws its Failure with the
// file closed; *store then holds the rows read before the
// failure, that line not among them, and *colour is untouched.
//
// When `seen` is given it is set, also when the reading fails, to the
// condition that replaces only what stood at `path`: the file as it was
// opened (kUnchanged), kMissing when the open found no file or no folder,
// kAnything when it failed otherwise or the file is no regular file.
void readPreviousBulletin(FileSystem& files, const std::string& path, int n,
                          RowStore* store, RowColour* colour,
                          WriteCondition* seen = nullptr);

// Creates the bulletin at `path` anew, holding one empty line (CR LF), over
// what `over` allows (FileSystem::openWrite). A failure
// throws Failure; the file then keeps its old contents.
void recreateBulletin(FileSystem& files, const std::string& path,
                      const WriteCondition& over = {});

}  // namespace callroll
