#include "config/number.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace callroll {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` that forms a decimal number.
size_t numberLength(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  size_t mantissaEnd = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return mantissaEnd;
  }
  return i;
}

}  // namespace

Status readNumber(std::string_view text, float* value) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.remove_prefix(start);
  size_t length = numberLength(text);
  if (length == 0) {
    *value = 0;
    return Status();
  }
  std::string number(text.substr(0, length));
  double parsed = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(parsed) || std::fabs(parsed) > 3.4028234663852886e38)
    return Status::Fail(fail::kOverflow);
  *value = static_cast<float>(parsed);
  return Status();
}

bool readSwitch(std::string_view text) {
  return text.size() == 1 && (text[0] == 'Y' || text[0] == 'y');
}

}  // namespace callroll
