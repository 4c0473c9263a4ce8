// Small text helpers shared by the readers and writers of every module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callroll {

// `text` without the blanks at its left end (only blanks; a tab stays).
inline std::string_view withoutLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view()
                                         : text.substr(start);
}

// `text` without the blanks at its right end (only blanks).
inline std::string_view withoutTrailingBlanks(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// `text` without the blanks at both ends (only blanks).
inline std::string_view withoutBlanksAround(std::string_view text) {
  return withoutTrailingBlanks(withoutLeadingBlanks(text));
}

// The whole decimal number `text` holds, with blanks around it allowed and
// optionally a minus sign before it: at most ten digits (so no value can
// overflow), and nothing else. Nothing for any other text.
inline std::optional<long long> wholeNumber(std::string_view text) {
  text = withoutBlanksAround(text);
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace callroll
