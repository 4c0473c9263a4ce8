#include "bulletin/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace callroll {

namespace {

constexpr std::string_view kTitleStart = "These are the last";
constexpr std::string_view kTitleMiddle = " Callers to visit  ";
constexpr size_t kTitleMinimum = 70;
constexpr int kTitleRoom = 74;
constexpr std::string_view kCreditStart = " \\ CALLROLL ";

// A line-break count beyond any screen; the bound keeps an absurd setting
// from filling memory and disk with empty lines.
constexpr int kMaxOpeningBreaks = 32767;

// The file goes to the platform in pieces of this size.
constexpr size_t kWriteChunk = 64 * 1024;

int openingBreaks(float setting) {
  if (!(setting >= 1)) return 1;
  if (setting >= kMaxOpeningBreaks) return kMaxOpeningBreaks;
  return static_cast<int>(setting);
}

template <class Out>
void appendBorder(Out* out, char left, char line, char right) {
  out->push_back(left);
  out->append(layout::kBoxWidth, line);
  out->push_back(right);
}

}  // namespace

void advanceRowColour(RowColour* colour) {
  if (colour->foreground < 30) colour->foreground = 30;
  if (colour->foreground >= 37) {
    // 0 and 1 swap; an intensity that no bulletin of ours holds becomes 0, so
    // that the colour sequence keeps its single digit.
    colour->intensity = colour->intensity == 0 ? 1 : 0;
    colour->foreground = 30;
  }
  colour->foreground += 1;
}

std::string countText(int rows) {
  std::string text = " " + std::to_string(rows);
  text.resize(std::min<size_t>(text.size(), 4));
  return text;
}

std::string titleLine(const BulletinStyle& style, int rows,
                      const std::string& boardTitle) {
  std::string text;
  text.append(kTitleStart).append(countText(rows)).append(kTitleMiddle);
  text.append(boardTitle);
  if (text.size() < kTitleMinimum) {
    size_t each = (kTitleMinimum - text.size() + 1) / 2;
    text.insert(0, each, ' ');
    text.append(each, ' ');
  }
  int margin = std::max(1, (kTitleRoom - static_cast<int>(text.size())) / 2);
  if (margin == 2) text.erase(0, 1);

  std::string line;
  line.reserve(text.size() + 2 * style.accent.size() + style.reset.size() + 8);
  line.append(style.accent).append(" /").append(margin, ' ');
  line.append(text).append(margin, ' ');
  line.append(style.accent).append("\\").append(style.reset);
  return line;
}

std::string rowBody(const CallerRow& row) {
  std::string body;
  body.reserve(layout::kBodyLength);
  body.append(row.nameCell).push_back(layout::kDivider);
  body.append(" ").append(row.fromCell).push_back(layout::kDivider);
  body.append(row.dateCell).push_back(layout::kDivider);
  body.append(" ").append(row.timeCell).push_back(layout::kDivider);
  body.append(row.extra1Cell).push_back(layout::kDivider);
  body.append(" ").append(row.extra2Cell);
  return body;
}

namespace {

// The room of fixed size that holds the end of every stored row.
constexpr size_t kRowEndRoom = 32;

// The sequences of one pass, and the suffix that ends every row.
struct PassText {
  PassText(BulletinPass pass, const Settings& settings, const RowColour& colour)
      : ansi(pass == BulletinPass::kAnsi),
        style(ansi ? BulletinStyle::ansi(accentSequence(settings.accentLetter),
                                         colour)
                   : BulletinStyle::plain()),
        boardCode(settings.useBoardCode1 ? settings.boardCode1
                                         : settings.boardCode2),
        breaks(openingBreaks(settings.openingBreaks)),
        suffix(" " + style.frame) {
    suffix.push_back(layout::kEdge);
    rowEnd = suffix + std::string(layout::kLineEnd);
    rowEndRoom.assign(rowEnd);
  }
  const bool ansi;
  const BulletinStyle style;
  const std::string& boardCode;
  const int breaks;
  std::string suffix;
  std::string rowEnd;  // what follows every stored row: suffix, line end
  // rowEnd where it fits, in room of a fixed size.
  ShortText<kRowEndRoom> rowEndRoom;
};

using RowPrefix = ShortText<layout::kAnsiPrefixLength>;

// The room a stored row is put together in: the whole room of its prefix,
// its body and its end.
constexpr size_t kRowRoom =
    layout::kAnsiPrefixLength + layout::kBodyLength + kRowEndRoom;

// Puts a stored row at `at`, which has kRowRoom bytes, and returns its size
// with its end (`rowEnd`, at most kRowEndRoom bytes, held in `rowEndRoom`):
// in copies whose sizes the compiler knows, a few moves each, the bytes
// past each part's end written over by the next part.
size_t putRow(char* at, const RowPrefix& prefix, const StoredRow& stored,
              std::string_view rowEnd,
              const ShortText<kRowEndRoom>& rowEndRoom) {
  char* const start = at;
  std::memcpy(at, prefix.data(), layout::kAnsiPrefixLength);
  at += prefix.size();
  std::memcpy(at, stored.body.data(), layout::kBodyLength);
  at += stored.body.size();
  std::memcpy(at, rowEndRoom.data(), kRowEndRoom);
  return static_cast<size_t>(at - start) + rowEnd.size();
}

// Appends a stored row with `prefix` in front, and its end.
template <class Out>
void appendRow(Out& out, const RowPrefix& prefix, const StoredRow& stored,
               const PassText& text) {
  out.append(prefix).append(stored.body).append(text.rowEnd);
}

// Appends the whole bulletin to `out`: a std::string, or anything else with
// its append(string_view), append(count, char) and push_back(char).
template <class Out>
void composeInto(Out& out, const PassText& text, const Settings& settings,
                 const CallerRow& row, const RowStore& store) {
  const BulletinStyle& style = text.style;
  const std::string_view end = layout::kLineEnd;
  const std::string_view suffix = text.suffix;

  if (text.ansi) {
    out.append(style.clear).append(style.save).append(text.boardCode);
    out.append(style.restore).append(11, ' ');
  } else {
    out.append(text.boardCode).append(style.clear);
  }
  for (int i = 0; i < text.breaks; ++i) out.append(end);

  out.append(titleLine(style, store.count() + 1, settings.boardTitle));
  out.append(end);

  out.append(style.frame);
  appendBorder(&out, layout::kTopLeft, layout::kDoubleLine, layout::kTopRight);
  out.append(end);

  out.push_back(layout::kEdge);
  out.append(" ").append(style.headerOn).append(layout::kHeaderText);
  out.append(row.extra1Header).append("  ").append(row.extra2Header);
  out.append(style.headerOff).append(suffix).append(end);

  out.append(style.frame);
  out.push_back(layout::kSeparatorLeft);
  out.append(layout::kBoxWidth, layout::kSingleLine);
  out.append(style.frame).push_back(layout::kSeparatorRight);
  out.append(end);

  out.push_back(layout::kEdge);
  out.append(" ").append(style.rowColour).append(rowBody(row));
  out.append(suffix).append(end);

  // A plain row has the plain prefix whatever the store holds, so that
  // one store serves both passes.
  const RowPrefix plainPrefix(layout::kPlainPrefix);
  for (const StoredRow& stored : store.rows)
    appendRow(out, text.ansi ? stored.prefix : plainPrefix, stored, text);

  appendBorder(&out, layout::kBottomLeft, layout::kDoubleLine,
               layout::kBottomRight);
  out.append(style.reset).append(end);

  out.append(style.accent).append(kCreditStart).append(layout::kVersion);
  out.append(layout::kCreditText).append(style.reset).append(end);
  out.append(end);
}

// Hands the bulletin to the file as it is composed, in pieces of
// kWriteChunk bytes, so that a long bulletin is never held whole in memory.
// A failed write throws its Failure and leaves the file unclosed.
class ChunkedOutput {
 public:
  explicit ChunkedOutput(OutputFile& file)
      : file_(file), buffer_(new char[kWriteChunk]) {}

  ChunkedOutput& append(std::string_view bytes) {
    // Most pieces are a few bytes: one copy, one test.
    if (bytes.size() < kWriteChunk - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return *this;
    }
    while (!bytes.empty()) {
      size_t n = std::min(bytes.size(), kWriteChunk - used_);
      std::memcpy(buffer_.get() + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == kWriteChunk) flush();
    }
    return *this;
  }
  ChunkedOutput& append(size_t count, char c) {
    while (count > 0) {
      size_t n = std::min(count, kWriteChunk - used_);
      std::memset(buffer_.get() + used_, c, n);
      used_ += n;
      count -= n;
      if (used_ == kWriteChunk) flush();
    }
    return *this;
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }

  // A stored row, the bulk of a long bulletin, put together in place
  // (putRow) while the buffer has room for it.
  void appendRow(const RowPrefix& prefix, const StoredRow& stored,
                 std::string_view rowEnd,
                 const ShortText<kRowEndRoom>& rowEndRoom) {
    if (kWriteChunk - used_ < kRowRoom || rowEnd.size() > kRowEndRoom) {
      append(prefix).append(stored.body).append(rowEnd);
      return;
    }
    used_ += putRow(buffer_.get() + used_, prefix, stored, rowEnd, rowEndRoom);
  }

  // Writes what is left.
  void finish() {
    if (used_ > 0) flush();
  }

 private:
  void flush() {
    throwIfFailed(file_.write(std::string_view(buffer_.get(), used_)));
    used_ = 0;
  }

  OutputFile& file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

void appendRow(ChunkedOutput& out, const RowPrefix& prefix,
               const StoredRow& stored, const PassText& text) {
  out.appendRow(prefix, stored, text.rowEnd, text.rowEndRoom);
}

// Hands each line to `each` as soon as its line end is composed.
class LineOutput {
 public:
  explicit LineOutput(const std::function<void(std::string_view)>& each)
      : each_(each) {}

  LineOutput& append(std::string_view bytes) {
    const size_t from = line_.size();
    line_.append(bytes);
    emitLines(from);
    return *this;
  }
  LineOutput& append(size_t count, char c) {
    const size_t from = line_.size();
    line_.append(count, c);
    emitLines(from);
    return *this;
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }

  // A stored row, the bulk of a long bulletin: its parts put together, then
  // searched for line ends once. A row that starts a line and holds no CR
  // before its own line end, as every row does, is handed over from where
  // it is put together (putRow).
  void appendRow(const RowPrefix& prefix, const StoredRow& stored,
                 std::string_view rowEnd,
                 const ShortText<kRowEndRoom>& rowEndRoom) {
    if (line_.empty() && rowEnd.size() <= kRowEndRoom) {
      char row[kRowRoom];
      const size_t size = putRow(row, prefix, stored, rowEnd, rowEndRoom) -
                          layout::kLineEnd.size();
      if (std::memchr(row, '\r', size) == nullptr) {
        each_(std::string_view(row, size));
        return;
      }
    }
    const size_t from = line_.size();
    line_.append(prefix).append(stored.body).append(rowEnd);
    emitLines(from);
  }

 private:
  // What stood before `from` holds no line end: a line end can only start
  // at its last byte or after it.
  void emitLines(size_t from) {
    size_t end;
    size_t at = from > 0 ? from - 1 : 0;
    while ((end = line_.find(layout::kLineEnd, at)) != std::string::npos) {
      each_(std::string_view(line_).substr(0, end));
      line_.erase(0, end + layout::kLineEnd.size());
      at = 0;
    }
  }

  const std::function<void(std::string_view)>& each_;
  std::string line_;
};

void appendRow(LineOutput& out, const RowPrefix& prefix,
               const StoredRow& stored, const PassText& text) {
  out.appendRow(prefix, stored, text.rowEnd, text.rowEndRoom);
}

}  // namespace

void forEachBulletinLine(BulletinPass pass, const Settings& settings,
                         const CallerRow& row, const RowStore& store,
                         const RowColour& colour,
                         const std::function<void(std::string_view)>& each) {
  const PassText text(pass, settings, colour);
  LineOutput out(each);
  composeInto(out, text, settings, row, store);
}

std::string composeBulletin(BulletinPass pass, const Settings& settings,
                            const CallerRow& row, const RowStore& store,
                            const RowColour& colour) {
  const PassText text(pass, settings, colour);
  size_t size = 1024 + text.boardCode.size() + settings.boardTitle.size() +
                static_cast<size_t>(text.breaks) * layout::kLineEnd.size();
  for (const StoredRow& stored : store.rows)
    size += stored.prefix.size() + stored.body.size() + text.suffix.size() +
            layout::kLineEnd.size();
  std::string out;
  out.reserve(size);
  composeInto(out, text, settings, row, store);
  return out;
}

bool checkedRowBody(std::string_view line, std::string* body) {
  // Where rowBody puts its dividers and blanks, from the cell widths.
  static constexpr size_t kDividers[] = {24, 45, 53, 61, 67};
  static constexpr size_t kBlanks[] = {25, 54, 68};
  if (line.size() != layout::kBodyLength) return false;
  for (size_t at : kDividers)
    if (line[at] != layout::kDivider) return false;
  for (size_t at : kBlanks)
    if (line[at] != ' ') return false;
  *body = sanitizeCell(line);
  return true;
}

// The store keeps room for the rows a bulletin carries (the reading reserves
// it), so the rows move within it and the store is never copied whole.
void takeInRows(const std::vector<std::string>& bodies, int n, RowStore* store,
                RowColour* colour) {
  const size_t kept = static_cast<size_t>(std::max(n - 1, 0));
  const size_t taken = std::min(bodies.size(), kept);
  std::vector<StoredRow>& rows = store->rows;
  if (rows.size() + taken > kept) rows.resize(kept - taken);
  // The oldest rows taken in that would not be kept still move the colour.
  for (size_t i = 0; i + taken < bodies.size(); ++i) advanceRowColour(colour);
  rows.insert(rows.begin(), taken, StoredRow());
  for (size_t i = 0; i < taken; ++i) {
    advanceRowColour(colour);
    rows[taken - 1 - i] = StoredRow(
        std::string(1, layout::kEdge) + " " + rowColourSequence(*colour),
        bodies[bodies.size() - taken + i]);
  }
}

void startPass(BulletinPass pass, RowColour* colour) {
  if (pass == BulletinPass::kAnsi) advanceRowColour(colour);
}

void writeBulletin(BulletinPass pass, const Settings& settings,
                   const CallerRow& row, const RowStore& store,
                   const RowColour& colour, FileSystem& files,
                   const WriteCondition& over) {
  const PassText text(pass, settings, colour);
  const std::string& path = pass == BulletinPass::kAnsi
                                ? settings.ansiBulletinPath
                                : settings.plainBulletinPath;
  std::unique_ptr<OutputFile> file;
  throwIfFailed(files.openWrite(path, over, &file));
  // A failed write leaves `file` unclosed; dropping it abandons the new
  // contents, so the old bulletin stays whole.
  ChunkedOutput out(*file);
  composeInto(out, text, settings, row, store);
  out.finish();
  throwIfFailed(file->close());
}

}  // namespace callroll
