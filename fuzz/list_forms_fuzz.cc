// The list's forms on any bytes as the ANSI bulletin that --print reads:
// each form either comes out whole or the writer reports a Failure. What
// comes out is valid UTF-8; the JSON holds no raw control character and the
// page no markup but its own; and the bytes, or the failure, are those of the
// reference composer (tests/bulletin/reference_list_writer.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/list_forms.h"
#include "bulletin/reference_list_writer.h"

using namespace callroll;

namespace {

// The input as the lines the writer reads: split at CR LF, the last one
// ending where the input does.
std::vector<std::string> linesOf(std::string_view input) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find("\r\n", start);
    if (end == std::string_view::npos) end = input.size();
    lines.emplace_back(input.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80         ? 1
               : (c >> 5) == 6  ? 2
               : (c >> 4) == 14 ? 3
               : (c >> 3) == 30 ? 4
                                : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = linesOf(input);
  for (ListForm form : {ListForm::kText, ListForm::kJson, ListForm::kHtml}) {
    std::string out;
    int failure = 0;
    ListWriter writer(form, "Board <&>",
                      [&](std::string_view bytes) { out.append(bytes); });
    try {
      for (size_t i = 0; i < lines.size() && !writer.whole(); ++i)
        writer.line(lines[i]);
      writer.finish();
    } catch (const Failure& thrown) {
      failure = thrown.code;
    }
    auto [expected, expectedFailure] = reference::listForm(form, lines);
    // The reference's page has no head: it starts at the <pre>.
    std::string_view got = out;
    if (form == ListForm::kHtml)
      got.remove_prefix(std::min(got.size(), got.find("<pre>")));
    if (failure != expectedFailure || (failure == 0 && got != expected))
      std::abort();
    if (failure != 0) continue;
    if (!validUtf8(out)) std::abort();
    if (form == ListForm::kJson) {
      for (char c : out)
        if (static_cast<unsigned char>(c) < 32 && c != '\n') std::abort();
      if (out.find('<') != std::string::npos) std::abort();
    }
    if (form == ListForm::kHtml) {
      // Every "<" opens one of the page's own tags.
      for (size_t at = out.find('<'); at != std::string::npos;
           at = out.find('<', at + 1)) {
        std::string_view tag = std::string_view(out).substr(at + 1, 6);
        if (!(tag.starts_with("span") || tag.starts_with("/span") ||
              tag.starts_with("!DOC") || tag.starts_with("html") ||
              tag.starts_with("/html") || tag.starts_with("head") ||
              tag.starts_with("/head") || tag.starts_with("meta") ||
              tag.starts_with("title") || tag.starts_with("/title") ||
              tag.starts_with("style") || tag.starts_with("/style") ||
              tag.starts_with("body") || tag.starts_with("/body") ||
              tag.starts_with("pre>") || tag.starts_with("/pre>")))
          std::abort();
      }
    }
  }
  return 0;
}
