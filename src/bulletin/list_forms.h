// The list of the last callers in the forms it takes beyond the board: a
// web page, JSON, and the plain bulletin's text in UTF-8. Each is made from
// the lines of an ANSI bulletin, so that it shows exactly the list, the box
// and the colours that bulletin shows.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bulletin/ansi_text.h"
#include "bulletin/layout.h"
#include "bulletin/row_store.h"
#include "bulletin/seen_file.h"
#include "caller/caller_row.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace callroll {

enum class ListForm { kText, kJson, kHtml };

// The most rows a list can hold: no configuration keeps more. A bulletin
// with more is no list of ours.
inline constexpr int kMostListedRows = 32767;

// The sixteen ANSI colours as the IBM PC's screen shows them, as CSS
// colours, by AnsiScreen's colour number (CellColour::shownForeground).
extern const std::array<std::string_view, 16> kScreenPalette;

// The foregrounds as the web page shows them on its own black background
// (class b0): kScreenPalette with each colour whose contrast with black is
// below 3:1 (WCAG 2 relative luminance) lightened towards white until it is
// at least 3:1, the order of the colours kept. On any other background a
// foreground keeps its kScreenPalette colour. The bulletins themselves keep
// their bytes.
inline constexpr double kPageContrastFloor = 3.0;
extern const std::array<std::string_view, 16> kPageForegrounds;

// Code page 437 text as HTML text, safe in an element and in a quoted
// attribute alike: "&", "<", ">", '"' and "'" become references, control
// characters (below 32, and 127) become "?", and the rest is UTF-8.
std::string htmlText(std::string_view text);

// Code page 437 text as a JSON string with its quotes (RFC 8259): '"' and
// "\" escaped, control characters, 127 and "<", ">", "&" (so that the text
// can stand inside a page's markup as well) as \u escapes, the rest UTF-8.
std::string jsonString(std::string_view text);

// Takes the lines of an ANSI bulletin (without their line ends) in order
// and hands the form of its list to `sink` as it goes, in pieces of
// kPieceBytes or a line more, and the rest with the credit line.
//
// The bulletin is read as the reader of the store reads it: the first line
// holding code 199 is the separator; the three lines before it are the
// title line, the top border and the header line, and the first line of
// the file is the opening line with the board code; after the separator
// each non-empty line is a row, taken from its first code 186 on (9 bytes
// of prefix, 73 of body, 9 of suffix at most), up to the first line that
// holds code 200, the bottom border; the line after it is the credit line,
// and lines after that are not read.
//
// The forms:
//  - kText: the plain bulletin of the list without its form feed: the board
//    code alone on the first line, the empty lines under it, then every
//    line of the box from the title to the credit line without its escape
//    sequences, and one empty line; every line ended by CR LF; in UTF-8.
//  - kHtml: a standalone HTML5 page in UTF-8: <title> the board title ("Last
//    callers" when it is empty), the lines from the title to the credit
//    line in one <pre>, each run of one colour a <span> whose classes name
//    its foreground (f0 to f15: kPageForegrounds on the page's black,
//    kScreenPalette on any other background) and background (b0 to b7, in
//    kScreenPalette); no script, nothing loaded from elsewhere (its Content
//    Security Policy forbids both), and a box that scrolls sideways on a
//    narrow screen rather than wrapping.
//  - kJson: {"title": the title text, "columns": the six column heads,
//    "callers": [{"name", "from", "date", "time", "extra1", "extra2"}, ...]}
//    newest first; every text as the bulletin shows it with the blanks that
//    pad it to its column removed at both ends.
//
// line() and finish() throw Failure when the lines are no whole list: with
// fail::kInputPastEnd when the lines end before the separator, the bottom
// border or the credit line, or fewer than four lines stand before the
// separator; with fail::kIllegalFunctionCall for a row line without code
// 186; with fail::kSubscriptOutOfRange beyond kMostListedRows rows. What the
// sink got before is then no whole form.
class ListWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr size_t kPieceBytes = 64 * 1024;
  ListWriter(ListForm form, std::string boardTitle, Sink sink);

  void line(std::string_view ansiLine);
  // True once the credit line has been read: further lines change nothing.
  bool whole() const { return state_ == State::kDone; }
  void finish();

 private:
  enum class State { kHead, kRows, kCredit, kDone };
  void take(std::string_view ansiLine);
  void startList();
  void box(std::string_view ansiLine);
  void row(std::string_view ansiLine);
  // The page's lines (list_page.cc). Where the page's line stands between the
  // pieces it is read in: the colour of the run open, and whether a sequence
  // came after its text.
  struct PageRun {
    bool open = false, changed = true;
    CellColour shown;
  };
  // A piece of a row before or after its body and the markup it made after
  // the colour `before`, leaving `after`: the same bytes after the same
  // colour make the same markup.
  static constexpr size_t kRowPieceBytes = 16;
  // A piece's bytes, those of the row beside it cleared, and its size.
  struct PieceKey {
    uint64_t low = 0, high = 0;
    size_t size = kRowPieceBytes + 1;
    bool operator==(const PieceKey&) const = default;
  };
  struct PagePiece {
    PieceKey key;
    CellColour before, after;
    size_t markupSize = 0;
    // Room for the markup of kRowPieceBytes bytes, as room() gives a line.
    char markup[kRowPieceBytes * 40];
  };
  // The pieces composed last, in the order they came: the colours of the
  // rows come round in a cycle, so the piece after the last one found is
  // looked at first.
  struct PagePieceRing {
    std::array<PagePiece, 32> pieces;
    size_t used = 0, last = 0, next = 0;
  };
  struct PagePieces {
    PagePieceRing heads, tails;
  };
  PagePiece& pagePiece(PagePieceRing& ring, const PieceKey& key, bool* found);
  char* putPageLine(std::string_view ansiLine, char* at);
  char* putPageRow(std::string_view kept, char* at);
  char* putPageText(const char* text, size_t size, PageRun& run, char* at);
  char* startPageRun(PageRun& run, char* at);
  const char* paddedCopy(std::string_view bytes);
  // The form is composed in out_ (its first used_ bytes), which keeps its
  // room from piece to piece.
  char* room(size_t bytes);
  void put(const char* end);
  void append(std::string_view bytes);
  void handOver();

  ListForm form_;
  std::string boardTitle_;
  Sink sink_;
  State state_ = State::kHead;
  AnsiScreen screen_;
  std::string opening_;
  int headLines_ = 0;
  // The last three lines before the separator, the oldest first.
  std::array<std::string, 3> recent_;
  int rows_ = 0;
  std::string out_;
  size_t used_ = 0;
  // The page's line being read, and blocks of ESC after it.
  std::string padded_;
  // The markup of the pieces of rows around their bodies, as last composed.
  std::unique_ptr<PagePieces> pagePieces_;
};

// Writes the form of the list of the ANSI bulletin that composeBulletin
// makes of these inputs to `path`, replacing the old file only once the
// whole form is written, over what `over` allows (FileSystem::openWrite).
// A failure throws Failure with its code and leaves the old file as it was.
void writeListFile(ListForm form, const Settings& settings,
                   const CallerRow& row, const RowStore& store,
                   const RowColour& colour, FileSystem& files,
                   const std::string& path, const WriteCondition& over = {});

// One form of the list on its way to its file (writeListFiles).
struct ListFileJob {
  ListForm form = ListForm::kHtml;
  std::string path;
  WriteCondition over;
  // What writeListFiles leaves: the new file, whole and on the disk, which
  // replaces the old one when closed and is abandoned when dropped; or, for
  // a job that failed, no file and what the failure threw.
  std::unique_ptr<OutputFile> file;
  std::exception_ptr failure;
};

// Writes the form of each job, as writeListFile does, to a new file opened
// over what the job's `over` allows, all of them in one pass over the lines
// of the bulletin, and puts each on the disk (OutputFile::sync), leaving
// every old file as it was until its new one is closed. What a job's open,
// writes or sync throw, or its list when the lines are no whole list, is
// that job's alone: its new file is abandoned at once, the exception kept
// in its `failure`, and the other jobs go on.
void writeListFiles(std::span<ListFileJob> jobs, const Settings& settings,
                    const CallerRow& row, const RowStore& store,
                    const RowColour& colour, FileSystem& files);

}  // namespace callroll
