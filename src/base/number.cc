#include "base/number.h"

#include <charconv>
#include <system_error>

namespace callroll {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` that forms a decimal number: an
// optional sign, digits with at most one decimal point (at least one digit),
// then an optional exponent that counts only when it has digits.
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

// True when the unsigned number text (digits, point, exponent) is 1 or more
// in magnitude. Used only to tell an overflow from an underflow, so it looks
// at where the first significant digit stands, not at the digits' values.
bool atLeastOne(std::string_view number) {
  long long position = 0;  // decimal exponent of the first significant digit
  bool found = false;
  bool afterPoint = false;
  size_t i = 0;
  long long integerDigits = 0;
  long long leadingZerosAfterPoint = 0;
  for (; i < number.size() && number[i] != 'E' && number[i] != 'e'; ++i) {
    char c = number[i];
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!found && c != '0') {
      found = true;
      if (afterPoint) position = -leadingZerosAfterPoint - 1;
    }
    if (!afterPoint) {
      if (found) ++integerDigits;
    } else if (!found) {
      ++leadingZerosAfterPoint;
    }
  }
  if (!found) return false;
  if (integerDigits > 0) position = integerDigits - 1;
  long long exponent = 0;
  bool negative = false;
  if (i < number.size()) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
      negative = number[i++] == '-';
    // Saturates: far beyond any float, the exact size no longer matters.
    for (; i < number.size(); ++i)
      if (exponent < 1000000) exponent = exponent * 10 + (number[i] - '0');
  }
  return position + (negative ? -exponent : exponent) >= 0;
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
  std::string_view number = text.substr(0, length);
  bool negative = number[0] == '-';
  if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
  // Decimal text straight to single precision, rounded once and independent
  // of the locale.
  float parsed = 0;
  auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), parsed,
                      std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    if (atLeastOne(number)) return Status::Fail(fail::kOverflow);
    parsed = 0;  // too small for single precision: reads as 0
  } else if (error != std::errc() || end != number.data() + number.size()) {
    parsed = 0;  // cannot happen for a prefix that numberLength accepted
  }
  *value = negative && parsed != 0 ? -parsed : parsed;
  return Status();
}

bool readSwitch(std::string_view text) {
  return text.size() == 1 && (text[0] == 'Y' || text[0] == 'y');
}

}  // namespace callroll
