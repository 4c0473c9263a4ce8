#include "bulletin/layout.h"

#include <cctype>
#include <string>

namespace callroll {

namespace {

std::string esc(std::string_view tail) {
  std::string out(1, layout::kEsc);
  out.append(tail);
  return out;
}

}  // namespace

BulletinStyle BulletinStyle::ansi(std::string accent, const RowColour& colour) {
  BulletinStyle style;
  style.clear = codes::kAnsiClear;
  style.save = esc("[s");
  style.restore = esc("[u");
  style.accent = std::move(accent);
  style.headerOn = esc("[30;47m");
  style.headerOff = esc("[0;40m");
  style.rowColour = rowColourSequence(colour);
  style.reset = esc("[0m");
  style.frame = esc("[0;36m");
  return style;
}

BulletinStyle BulletinStyle::plain() {
  BulletinStyle style;
  style.clear = codes::kPlainClear;
  return style;
}

std::string rowColourSequence(const RowColour& colour) {
  return esc("[") + std::to_string(colour.intensity) + ";" +
         std::to_string(colour.foreground) + "m";
}

std::string accentSequence(std::string_view letter) {
  // Letters A to M, in order.
  static constexpr std::string_view kAccents[] = {
      "[1;37;40m", "[1;33;40m", "[1;30;40m", "[1;32;40m", "[1;36;40m",
      "[1;34;40m", "[1;35;40m", "[1;31;40m", "[0;33;40m", "[0;32;40m",
      "[0;36;40m", "[0;34;40m", "[0;31;40m"};
  if (letter.size() != 1) return std::string();
  char upper =
      static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  if (upper < 'A' || upper > 'M') return std::string();
  return esc(kAccents[upper - 'A']);
}

}  // namespace callroll
