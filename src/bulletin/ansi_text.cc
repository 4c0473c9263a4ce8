#include "bulletin/ansi_text.h"

#include "base/codes.h"

namespace callroll {

namespace {

// Calls text(piece) for the text between the sequences and sequence(command,
// parameters) for each whole sequence.
template <class Text, class Sequence>
void scan(std::string_view line, Text&& text, Sequence&& sequence) {
  size_t i = 0;
  while (i < line.size()) {
    size_t esc = line.find(codes::kEsc, i);
    if (esc == std::string_view::npos) esc = line.size();
    if (esc > i) text(line.substr(i, esc - i));
    if (esc == line.size()) return;
    if (esc + 1 >= line.size() || line[esc + 1] != '[') {
      i = esc + 1;
      continue;
    }
    size_t end = esc + 2;
    while (end < line.size() && !(line[end] >= '@' && line[end] <= '~')) ++end;
    if (end == line.size()) return;
    sequence(line[end], line.substr(esc + 2, end - esc - 2));
    i = end + 1;
  }
}

}  // namespace

void AnsiScreen::apply(std::string_view parameters) {
  size_t start = 0;
  for (;;) {
    size_t end = parameters.find(';', start);
    std::string_view item = parameters.substr(
        start,
        end == std::string_view::npos ? std::string_view::npos : end - start);
    int value = 0;
    bool number = true;
    for (char c : item) {
      if (c < '0' || c > '9' || value > 999) {
        number = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (number) {
      if (value == 0)
        colour_ = CellColour();
      else if (value == 1)
        colour_.bright = true;
      else if (value == 22)
        colour_.bright = false;
      else if (value >= 30 && value <= 37)
        colour_.foreground = value - 30;
      else if (value == 39)
        colour_.foreground = CellColour().foreground;
      else if (value >= 40 && value <= 47)
        colour_.background = value - 40;
      else if (value == 49)
        colour_.background = CellColour().background;
    }
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

std::vector<ColouredText> AnsiScreen::read(std::string_view line) {
  std::vector<ColouredText> runs;
  scan(
      line,
      [&](std::string_view piece) {
        if (runs.empty() || !(runs.back().colour == colour_))
          runs.push_back({colour_, std::string()});
        runs.back().text.append(piece);
      },
      [&](char command, std::string_view parameters) {
        if (command == 'm') apply(parameters);
      });
  return runs;
}

std::string withoutSequences(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  scan(
      line, [&](std::string_view piece) { text.append(piece); },
      [](char, std::string_view) {});
  return text;
}

}  // namespace callroll
