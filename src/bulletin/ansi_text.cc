#include "bulletin/ansi_text.h"

namespace callroll {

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
  readPieces(line, [&](std::string_view piece, const CellColour& colour) {
    if (runs.empty() || !(runs.back().colour == colour))
      runs.push_back({colour, std::string()});
    runs.back().text.append(piece);
  });
  return runs;
}

std::string withoutSequences(std::string_view line) {
  std::string text(line.size(), '\0');
  text.resize(static_cast<size_t>(putWithoutSequences(line, text.data()) -
                                  text.data()));
  return text;
}

}  // namespace callroll
