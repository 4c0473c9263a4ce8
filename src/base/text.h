// Small text helpers shared by the readers and writers of every module.
#pragma once

#include <string>
#include <string_view>

namespace callroll {

// `text` without the blanks at its left end (only blanks; a tab stays).
inline std::string_view withoutLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view()
                                         : text.substr(start);
}

}  // namespace callroll
