#include "bulletin/ansi_text.h"

#include <iterator>

namespace callroll {

void AnsiScreen::apply(std::string_view parameters) {
  const size_t size = parameters.size();
  if (size > sizeof Taken::parameters) {
    parse(parameters);
    return;
  }
  for (const Taken& taken : taken_) {
    if (taken.size == size && taken.before == colour_ &&
        (size == 0 ||
         std::memcmp(taken.parameters, parameters.data(), size) == 0)) {
      colour_ = taken.after;
      return;
    }
  }
  Taken& taken = taken_[nextTaken_];
  nextTaken_ = (nextTaken_ + 1) % std::size(taken_);
  taken.before = colour_;
  parse(parameters);
  if (size != 0) std::memcpy(taken.parameters, parameters.data(), size);
  taken.size = size;
  taken.after = colour_;
}

// The parameters are read in one pass: each item between semicolons is a
// number only when it is all digits and stays within four of them.
void AnsiScreen::parse(std::string_view parameters) {
  int value = 0;
  bool number = true;
  for (size_t i = 0;; ++i) {
    if (i == parameters.size() || parameters[i] == ';') {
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
      if (i == parameters.size()) return;
      value = 0;
      number = true;
      continue;
    }
    const char c = parameters[i];
    if (!number) continue;
    if (c < '0' || c > '9' || value > 999)
      number = false;
    else
      value = value * 10 + (c - '0');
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
