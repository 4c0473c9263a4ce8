#include "bulletin/list_forms.h"

#include <memory>

#include "base/cp437.h"
#include "base/failure.h"
#include "bulletin/list_marks.h"
#include "bulletin/writer.h"

namespace callroll {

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
  const char* key;
  size_t start, width;
};
constexpr Column kColumns[] = {{"name", 0, 24},   {"from", 26, 19},
                               {"date", 46, 7},   {"time", 55, 6},
                               {"extra1", 62, 5}, {"extra2", 69, 4}};

bool isControl(unsigned char c) { return c < 32 || c == 127; }

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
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
  std::string out;
  out.reserve(text.size() * 3);
  for (char b : text) {
    unsigned char c = static_cast<unsigned char>(b);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (isControl(c))
          out.push_back('?');
        else
          appendUtf8(cp437ToUnicode(c), &out);
    }
  }
  return out;
}

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() * 3 + 2);
  for (char b : text) {
    unsigned char c = static_cast<unsigned char>(b);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(b);
    } else if (isControl(c) || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      appendUtf8(cp437ToUnicode(c), &out);
    }
  }
  out.push_back('"');
  return out;
}

ListWriter::ListWriter(ListForm form, std::string boardTitle, Sink sink)
    : form_(form), boardTitle_(std::move(boardTitle)), sink_(std::move(sink)) {}

void ListWriter::line(std::string_view ansiLine) {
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
        if (form_ == ListForm::kJson) sink_(rows_ > 0 ? "\n]}\n" : "]}\n");
        box(ansiLine);
        state_ = State::kCredit;
        return;
      }
      if (ansiLine.empty()) return;
      row(ansiLine);
      return;
    case State::kCredit:
      box(ansiLine);
      if (form_ == ListForm::kText) sink_(kEnd);
      if (form_ == ListForm::kHtml) sink_(kPageTail);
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
      sink_(text);
      break;
    }
    case ListForm::kHtml:
      sink_(pageHead(boardTitle_));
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
      sink_(text);
      break;
    }
  }
  for (const std::string& line : recent_) box(line);
}

// A line of the box in the text and page forms; the JSON takes none.
void ListWriter::box(std::string_view ansiLine) {
  if (form_ == ListForm::kText) {
    std::string text = utf8FromCp437(withoutSequences(ansiLine));
    text += kEnd;
    sink_(text);
  } else if (form_ == ListForm::kHtml) {
    std::string text;
    for (const ColouredText& run : screen_.read(ansiLine)) {
      text += "<span class=\"f" + std::to_string(run.colour.shownForeground()) +
              " b" + std::to_string(run.colour.background) + "\">";
      text += htmlText(run.text);
      text += "</span>";
    }
    text += "\n";
    sink_(text);
  }
}

void ListWriter::row(std::string_view ansiLine) {
  size_t edge = ansiLine.find(layout::kEdge);
  if (edge == std::string_view::npos) throw Failure{fail::kIllegalFunctionCall};
  if (++rows_ > kMostListedRows) throw Failure{fail::kSubscriptOutOfRange};
  std::string_view kept = ansiLine.substr(edge, kRowBytes);
  if (form_ != ListForm::kJson) {
    box(kept);
    return;
  }
  std::string body = bodyOf(kept);
  std::string text = rows_ > 1 ? ",\n{" : "\n{";
  for (const Column& column : kColumns) {
    if (&column != kColumns) text += ", ";
    text += "\"" + std::string(column.key) +
            "\": " + jsonString(cell(body, column));
  }
  text += "}";
  sink_(text);
}

namespace {

// The bytes go to the file in pieces of this size.
constexpr size_t kFilePiece = 64 * 1024;

void composeList(ListForm form, const Settings& settings, const CallerRow& row,
                 const RowStore& store, const RowColour& colour,
                 const ListWriter::Sink& sink) {
  ListWriter writer(form, settings.boardTitle, sink);
  forEachBulletinLine(BulletinPass::kAnsi, settings, row, store, colour,
                      [&](std::string_view line) { writer.line(line); });
  writer.finish();
}

}  // namespace

void writeListFile(ListForm form, const Settings& settings,
                   const CallerRow& row, const RowStore& store,
                   const RowColour& colour, FileSystem& files,
                   const std::string& path, const WriteCondition& over) {
  std::unique_ptr<OutputFile> file;
  throwIfFailed(files.openWrite(path, over, &file));
  // A failure leaves `file` unclosed; dropping it abandons the new
  // contents, so the old file stays whole.
  std::string piece;
  composeList(form, settings, row, store, colour, [&](std::string_view bytes) {
    piece.append(bytes);
    if (piece.size() >= kFilePiece) {
      throwIfFailed(file->write(piece));
      piece.clear();
    }
  });
  if (!piece.empty()) throwIfFailed(file->write(piece));
  throwIfFailed(file->close());
}

}  // namespace callroll
