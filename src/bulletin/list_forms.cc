#include "bulletin/list_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/failure.h"
#include "bulletin/byte_runs.h"
#include "bulletin/list_escapes.h"
#include "bulletin/list_marks.h"
#include "bulletin/writer.h"

namespace callroll {

using namespace list_escapes;

const std::array<std::string_view, 16> kScreenPalette = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa",
    "#00aaaa", "#aaaaaa", "#555555", "#ff5555", "#55ff55", "#ffff55",
    "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

// Black, red, blue and dark grey are lightened towards white, each as little
// as it takes (the grey a little more than black, so that the two stay apart
// and in their order).
const std::array<std::string_view, 16> kPageForegrounds = {
    "#5c5c5c", "#b41d1d", "#00aa00", "#aa5500", "#4c4cc3", "#aa00aa",
    "#00aaaa", "#aaaaaa", "#656565", "#ff5555", "#55ff55", "#ffff55",
    "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

namespace {

constexpr std::string_view kEnd = layout::kLineEnd;
// What a row keeps from its first code 186 on: prefix, body and suffix (a
// blank, the frame's 7-byte colour and code 186).
constexpr size_t kSuffixBytes = 9;
constexpr size_t kRowBytes =
    layout::kAnsiPrefixLength + layout::kBodyLength + kSuffixBytes;
constexpr std::string_view kUntitled = "Last callers";

// Where the cells stand in a body, and the heads in the header text: start
// and width, from 0.
struct Column {
  std::string_view key;
  size_t start, width;
};
constexpr Column kColumns[] = {{"name", 0, 24},   {"from", 26, 19},
                               {"date", 46, 7},   {"time", 55, 6},
                               {"extra1", 62, 5}, {"extra2", 69, 4}};

// What stands before each cell's text in a row of the JSON: the comma
// after the cell before it, the key and the string's opening quote.
struct CellHead {
  char bytes[16] = {};
  size_t size = 0;
};
constexpr auto kCellHeads = [] {
  std::array<CellHead, std::size(kColumns)> heads{};
  for (size_t i = 0; i < heads.size(); ++i) {
    const std::string_view parts[] = {i > 0 ? ", " : "", "\"", kColumns[i].key,
                                      "\": \""};
    CellHead& head = heads[i];
    for (std::string_view part : parts)
      for (char c : part) head.bytes[head.size++] = c;
  }
  return heads;
}();

std::string_view trimmed(std::string_view text) {
  const char* first = text.data();
  const char* end = first + text.size();
  while (first != end && *first == ' ') ++first;
  if (first == end) return {};
  while (end[-1] == ' ') --end;
  return std::string_view(first, static_cast<size_t>(end - first));
}

std::string_view cell(std::string_view body, const Column& column) {
  if (column.start >= body.size()) return {};
  return trimmed(body.substr(column.start, column.width));
}

// The body of a line of the box without its escape sequences: what follows
// its first code 186 and the blank after it.
std::string bodyOf(std::string_view ansiLine) {
  std::string plain = withoutSequences(ansiLine);
  size_t edge = plain.find(layout::kEdge);
  if (edge == std::string::npos) return std::string();
  return plain.substr(std::min(plain.size(), edge + 2), layout::kBodyLength);
}

// The title text as the title line shows it: between " /" and "\", the
// blanks around it removed.
std::string titleTextOf(std::string_view ansiLine) {
  std::string plain = withoutSequences(ansiLine);
  std::string_view text = plain;
  if (text.substr(0, 2) == " /") text.remove_prefix(2);
  if (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return std::string(trimmed(text));
}

// The board code of an opening line: what stands between the save and the
// restore of the cursor, or the whole text of a line of another shape.
std::string boardCodeOf(std::string_view ansiLine) {
  const std::string save = std::string(codes::kAnsiClear) + "\x1b[s";
  size_t restore = ansiLine.rfind("\x1b[u");
  if (ansiLine.substr(0, save.size()) == save && restore != std::string::npos &&
      restore >= save.size())
    return std::string(ansiLine.substr(save.size(), restore - save.size()));
  return withoutSequences(ansiLine);
}

std::string pageHead(std::string_view boardTitle) {
  std::string head = std::string(kPageMark) +
                     "<meta name=\"viewport\" content=\"width=device-width, "
                     "initial-scale=1\">\n"
                     "<title>";
  head += htmlText(boardTitle.empty() ? kUntitled : boardTitle);
  head +=
      "</title>\n"
      "<style>\n"
      "html,body{margin:0;background:#000;color:#aaaaaa}\n"
      "pre{margin:0;padding:8px;overflow-x:auto;white-space:pre;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,"
      "monospace;font-size:16px;line-height:1.15;font-variant-ligatures:none}"
      "\n";
  for (size_t i = 0; i < kPageForegrounds.size(); ++i)
    head += ".f" + std::to_string(i) +
            "{color:" + std::string(kPageForegrounds[i]) + "}\n";
  for (size_t i = 0; i < kPageForegrounds.size(); ++i)
    if (kPageForegrounds[i] != kScreenPalette[i])
      head += ":not(.b0).f" + std::to_string(i) +
              "{color:" + std::string(kScreenPalette[i]) + "}\n";
  for (size_t i = 0; i < 8; ++i)
    head += ".b" + std::to_string(i) +
            "{background:" + std::string(kScreenPalette[i]) + "}\n";
  head += "</style>\n</head>\n<body>\n<pre>";
  return head;
}

constexpr std::string_view kPageTail = "</pre>\n</body>\n</html>\n";

}  // namespace

std::string htmlText(std::string_view text) {
  std::string out(text.size() * kMostFormBytes + sizeof(ByteForm), '\0');
  out.resize(
      static_cast<size_t>(putForms(kHtmlForms, text, out.data()) - out.data()));
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out(text.size() * kMostFormBytes + sizeof(ByteForm) + 2, '\0');
  char* at = out.data();
  *at++ = '"';
  at = putForms(kJsonForms, text, at);
  *at++ = '"';
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

ListWriter::ListWriter(ListForm form, std::string boardTitle, Sink sink)
    : form_(form), boardTitle_(std::move(boardTitle)), sink_(std::move(sink)) {}

void ListWriter::line(std::string_view ansiLine) {
  take(ansiLine);
  if (used_ >= kPieceBytes || state_ == State::kDone) handOver();
}

void ListWriter::append(std::string_view bytes) {
  put(putText(bytes, room(bytes.size())));
}

void ListWriter::take(std::string_view ansiLine) {
  switch (state_) {
    case State::kHead:
      if (ansiLine.find(layout::kSeparatorLeft) != std::string_view::npos) {
        if (headLines_ < 4) throw Failure{fail::kInputPastEnd};
        startList();
        box(ansiLine);
        state_ = State::kRows;
        return;
      }
      if (headLines_ == 0) opening_ = ansiLine;
      ++headLines_;
      recent_[0] = std::move(recent_[1]);
      recent_[1] = std::move(recent_[2]);
      recent_[2] = ansiLine;
      return;
    case State::kRows:
      if (ansiLine.find(layout::kBottomLeft) != std::string_view::npos) {
        if (form_ == ListForm::kJson) append(rows_ > 0 ? "\n]}\n" : "]}\n");
        box(ansiLine);
        state_ = State::kCredit;
        return;
      }
      if (ansiLine.empty()) return;
      row(ansiLine);
      return;
    case State::kCredit:
      box(ansiLine);
      if (form_ == ListForm::kText) append(kEnd);
      if (form_ == ListForm::kHtml) append(kPageTail);
      state_ = State::kDone;
      return;
    case State::kDone:
      return;
  }
}

void ListWriter::finish() {
  if (state_ != State::kDone) throw Failure{fail::kInputPastEnd};
}

// Called at the separator, with the opening line, the title line, the top
// border and the header line known.
void ListWriter::startList() {
  const std::string& title = recent_[0];
  const std::string& header = recent_[2];
  switch (form_) {
    case ListForm::kText: {
      std::string text = utf8FromCp437(boardCodeOf(opening_));
      text += kEnd;
      // The empty lines between the opening line and the title.
      for (int i = 4; i < headLines_; ++i) text += kEnd;
      append(text);
      break;
    }
    case ListForm::kHtml:
      append(pageHead(boardTitle_));
      break;
    case ListForm::kJson: {
      std::string text = std::string(kJsonMark[0]) +
                         jsonString(titleTextOf(title)) + ",\n" +
                         std::string(kJsonMark[1]);
      std::string heads = bodyOf(header);
      for (const Column& column : kColumns) {
        if (&column != kColumns) text += ", ";
        text += jsonString(cell(heads, column));
      }
      text += "],\n" + std::string(kJsonMark[2]);
      append(text);
      break;
    }
  }
  for (const std::string& line : recent_) box(line);
}

char* ListWriter::room(size_t bytes) {
  if (out_.size() - used_ < bytes)
    out_.resize(std::max(out_.size() * 2, used_ + bytes));
  return out_.data() + used_;
}

void ListWriter::put(const char* end) {
  used_ = static_cast<size_t>(end - out_.data());
}

void ListWriter::handOver() {
  if (used_ == 0) return;
  sink_(std::string_view(out_.data(), used_));
  used_ = 0;
}

// A line of the box in the text and page forms; the JSON takes none.
void ListWriter::box(std::string_view ansiLine) {
  if (form_ == ListForm::kText) {
    char* at = room(ansiLine.size() * 3 + sizeof(ByteForm) + kEnd.size());
    ansi_scan::scan(
        ansiLine,
        [&](std::string_view piece) { at = putForms(kUtf8Forms, piece, at); },
        [](char, std::string_view) {});
    put(putText(kEnd, at));
  } else if (form_ == ListForm::kHtml) {
    put(putPageLine(ansiLine,
                    room(ansiLine.size() * (kMostFormBytes + kSpanBytes) +
                         2 * kBlockBytes + 1)));
  }
}

namespace {

// Where code 186 first stands; a row of the list starts with it.
size_t edgeIn(std::string_view line) {
  return !line.empty() && line[0] == layout::kEdge ? 0
                                                   : line.find(layout::kEdge);
}

// The body of a row as bodyOf takes it (the row `kept` from its code 186
// on, without its sequences, from its third byte on): where it stands in
// `kept`, or put at `scratch` (of kRowBytes + kBlockBytes); *readable is
// where the bytes that may be read after it end. A row of ours holds one
// sequence after its code 186 and the blank, and none in its body, which
// is then taken where it stands.
std::string_view rowBodyOf(std::string_view kept, char* scratch,
                           const char** readable) {
  constexpr size_t kBody = layout::kBodyLength;
  if (const size_t head = rowSequenceEnd(kept); head != 0 &&
                                                kept.size() - head >= kBody &&
                                                !holdsEsc(kept.data() + head)) {
    *readable = kept.data() + kept.size();
    return kept.substr(head, kBody);
  }
  *readable = scratch + kRowBytes + kBlockBytes;
  const size_t size =
      static_cast<size_t>(putWithoutSequences(kept, scratch) - scratch);
  const size_t from = std::min<size_t>(size, 2);
  return std::string_view(scratch + from, std::min(size - from, kBody));
}

#if defined(__SSE2__) && defined(__SIZEOF_INT128__)
#define CALLROLL_BODY_MASKS 1
// The cells of a whole body, from masks of the body's bytes: where its
// blanks and its bytes to escape stand, bit i for byte i.
// Reads the kBodyLength bytes of the body and no more (kBodyBlocks).
struct BodyMasks {
  unsigned __int128 blank = 0, escaped = 0;

  explicit BodyMasks(const char* body) {
    for (size_t at : kBodyBlocks) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + at));
      const unsigned blanks = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
      blank |= static_cast<unsigned __int128>(blanks) << at;
      escaped |= static_cast<unsigned __int128>(JsonPlain::notPlain(body + at))
                 << at;
    }
  }
};
#endif

}  // namespace

void ListWriter::row(std::string_view ansiLine) {
  size_t edge = edgeIn(ansiLine);
  if (edge == std::string_view::npos) throw Failure{fail::kIllegalFunctionCall};
  if (++rows_ > kMostListedRows) throw Failure{fail::kSubscriptOutOfRange};
  std::string_view kept = ansiLine.substr(edge, kRowBytes);
  if (form_ == ListForm::kText) {
    box(kept);
    return;
  }
  if (form_ == ListForm::kHtml) {
    put(putPageRow(kept, room(kept.size() * (kMostFormBytes + kSpanBytes) +
                              2 * kBlockBytes + 1)));
    return;
  }
  // Room past a body put here, so that it can be read a block at a time.
  char scratch[kRowBytes + kBlockBytes];
  const char* readable = nullptr;
  const std::string_view body = rowBodyOf(kept, scratch, &readable);
  constexpr size_t kKeysBytes = 6 * (2 + 1 + 6 + 3 + 2);
  char* at = room(body.size() * kMostFormBytes + kKeysBytes + 8 + kBlockBytes);
  at = putText(rows_ > 1 ? ",\n{" : "\n{", at);
#if defined(CALLROLL_BODY_MASKS)
  if (body.size() == layout::kBodyLength) {
    const BodyMasks masks(body.data());
    // Each cell with its column's place known to the compiler.
    auto putCell = [&]<size_t kColumn>(
                       std::integral_constant<size_t, kColumn>) {
      constexpr Column column = kColumns[kColumn];
      constexpr uint64_t kWidth = (uint64_t{1} << column.width) - 1;
      const CellHead& head = kCellHeads[kColumn];
      std::memcpy(at, head.bytes, sizeof head.bytes);
      at += head.size;
      const uint64_t text =
          ~static_cast<uint64_t>(masks.blank >> column.start) & kWidth;
      if (text != 0) {
        const size_t first = static_cast<size_t>(__builtin_ctzll(text));
        const size_t last = 63 - static_cast<size_t>(__builtin_clzll(text));
        const size_t size = last + 1 - first;
        const char* value = body.data() + column.start + first;
        // Every byte to escape is no blank, so it stands in `text`.
        const uint64_t escaped =
            static_cast<uint64_t>(masks.escaped >> column.start) & text;
        if (escaped == 0) {
          copyWithin(value, size, at);
          at += size;
        } else {
          at = putEscaped<JsonPlain>(kJsonForms, std::string_view(value, size),
                                     static_cast<size_t>(readable - value), at);
        }
      }
      *at++ = '"';
    };
    [&]<size_t... kColumn>(std::index_sequence<kColumn...>) {
      (putCell(std::integral_constant<size_t, kColumn>{}), ...);
    }
    (std::make_index_sequence<std::size(kColumns)>{});
    *at++ = '}';
    put(at);
    return;
  }
#endif
  for (const Column& column : kColumns) {
    // What stands before the cell's text, copied whole.
    const CellHead& head = kCellHeads[&column - kColumns];
    std::memcpy(at, head.bytes, sizeof head.bytes);
    at += head.size;
    std::string_view value = cell(body, column);
    if (!value.empty())
      at = putEscaped<JsonPlain>(
          kJsonForms, value, static_cast<size_t>(readable - value.data()), at);
    *at++ = '"';
  }
  *at++ = '}';
  put(at);
}

}  // namespace callroll
