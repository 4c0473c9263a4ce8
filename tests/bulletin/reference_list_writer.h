// The list's forms as they were first composed: through AnsiScreen::read,
// a string per run and per cell, the whole list at once. Kept as the
// reference that ListWriter (list_forms.h) must match byte for byte, on any
// input. The page's head (composed once per page, where the palette is) is
// left out: the page starts at its <pre>.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/failure.h"
#include "bulletin/ansi_text.h"
#include "bulletin/layout.h"
#include "bulletin/list_forms.h"

namespace callroll::reference {

constexpr std::string_view kEnd = layout::kLineEnd;
// What a row keeps from its first code 186 on: prefix, body and suffix (a
// blank, the frame's 7-byte colour and code 186).
constexpr size_t kSuffixBytes = 9;
constexpr size_t kRowBytes =
    layout::kAnsiPrefixLength + layout::kBodyLength + kSuffixBytes;

// Where the cells stand in a body, and the heads in the header text: start
// and width, from 0.
struct Column {
  const char* key;
  size_t start, width;
};
constexpr Column kColumns[] = {{"name", 0, 24},   {"from", 26, 19},
                               {"date", 46, 7},   {"time", 55, 6},
                               {"extra1", 62, 5}, {"extra2", 69, 4}};

inline bool isControl(unsigned char c) { return c < 32 || c == 127; }

inline std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

inline std::string_view cell(std::string_view body, const Column& column) {
  if (column.start >= body.size()) return {};
  return trimmed(body.substr(column.start, column.width));
}

// The body of a line of the box without its escape sequences: what follows
// its first code 186 and the blank after it.
inline std::string bodyOf(std::string_view ansiLine) {
  std::string plain = withoutSequences(ansiLine);
  size_t edge = plain.find(layout::kEdge);
  if (edge == std::string::npos) return std::string();
  return plain.substr(std::min(plain.size(), edge + 2), layout::kBodyLength);
}

// The title text as the title line shows it: between " /" and "\", the
// blanks around it removed.
inline std::string titleTextOf(std::string_view ansiLine) {
  std::string plain = withoutSequences(ansiLine);
  std::string_view text = plain;
  if (text.substr(0, 2) == " /") text.remove_prefix(2);
  if (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return std::string(trimmed(text));
}

// The board code of an opening line: what stands between the save and the
// restore of the cursor, or the whole text of a line of another shape.
inline std::string boardCodeOf(std::string_view line) {
  const std::string opening = std::string(codes::kAnsiClear) + "\x1b[s";
  const size_t restore = line.rfind("\x1b[u");
  const bool framed = line.starts_with(opening) &&
                      restore != std::string_view::npos &&
                      restore >= opening.size();
  if (!framed) return withoutSequences(line);
  return std::string(line.substr(opening.size(), restore - opening.size()));
}

constexpr std::string_view kPageTail = "</pre>\n</body>\n</html>\n";

inline std::string referenceHtmlText(std::string_view text) {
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

inline std::string referenceJsonString(std::string_view text) {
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

// The form of the list of `lines`, read as ListWriter reads them, and the
// code of the failure that ends it (0: none; the bytes then are no whole
// form).
inline std::pair<std::string, int> listForm(
    ListForm form, const std::vector<std::string>& lines) {
  std::string out;
  AnsiScreen screen;
  auto box = [&](std::string_view ansiLine) {
    if (form == ListForm::kText) {
      out += utf8FromCp437(withoutSequences(ansiLine));
      out += kEnd;
    } else if (form == ListForm::kHtml) {
      for (const ColouredText& run : screen.read(ansiLine)) {
        out += "<span class=\"f" +
               std::to_string(run.colour.shownForeground()) + " b" +
               std::to_string(run.colour.background) + "\">";
        out += referenceHtmlText(run.text);
        out += "</span>";
      }
      out += "\n";
    }
  };
  auto holds = [&](size_t i, char code) {
    return lines[i].find(code) != std::string::npos;
  };
  size_t separator = 0;
  while (separator < lines.size() && !holds(separator, layout::kSeparatorLeft))
    ++separator;
  if (separator == lines.size() || separator < 4)
    return {out, fail::kInputPastEnd};

  const std::string& title = lines[separator - 3];
  const std::string& header = lines[separator - 1];
  if (form == ListForm::kText) {
    out += utf8FromCp437(boardCodeOf(lines[0]));
    out += kEnd;
    for (size_t i = 4; i < separator; ++i) out += kEnd;
  } else if (form == ListForm::kHtml) {
    out += "<pre>";
  } else {
    out += "{\"title\": " + referenceJsonString(titleTextOf(title)) +
           ",\n\"columns\": [";
    std::string heads = bodyOf(header);
    for (const Column& column : kColumns) {
      if (&column != kColumns) out += ", ";
      out += referenceJsonString(cell(heads, column));
    }
    out += "],\n\"callers\": [";
  }
  for (size_t i = separator - 3; i <= separator; ++i) box(lines[i]);

  int rows = 0;
  size_t at = separator + 1;
  for (; at < lines.size() && !holds(at, layout::kBottomLeft); ++at) {
    const std::string& line = lines[at];
    if (line.empty()) continue;
    size_t edge = line.find(layout::kEdge);
    if (edge == std::string::npos) return {out, fail::kIllegalFunctionCall};
    if (++rows > kMostListedRows) return {out, fail::kSubscriptOutOfRange};
    std::string_view kept = std::string_view(line).substr(edge, kRowBytes);
    if (form != ListForm::kJson) {
      box(kept);
      continue;
    }
    std::string body = bodyOf(kept);
    out += rows > 1 ? ",\n{" : "\n{";
    for (const Column& column : kColumns) {
      if (&column != kColumns) out += ", ";
      out += "\"" + std::string(column.key) +
             "\": " + referenceJsonString(cell(body, column));
    }
    out += "}";
  }
  if (at + 1 >= lines.size()) return {out, fail::kInputPastEnd};
  if (form == ListForm::kJson) out += rows > 0 ? "\n]}\n" : "]}\n";
  box(lines[at]);
  box(lines[at + 1]);
  if (form == ListForm::kText) out += kEnd;
  if (form == ListForm::kHtml) out += kPageTail;
  return {out, 0};
}

}  // namespace callroll::reference
