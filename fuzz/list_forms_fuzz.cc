// The list's forms on any bytes as the ANSI bulletin that --print reads:
// each form either comes out whole or the writer reports a Failure. What
// comes out is valid UTF-8; the JSON holds no raw control character and the
// page no markup but its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bulletin/list_forms.h"

using namespace callroll;

namespace {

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
  for (ListForm form : {ListForm::kText, ListForm::kJson, ListForm::kHtml}) {
    std::string out;
    ListWriter writer(form, "Board <&>",
                      [&](std::string_view bytes) { out.append(bytes); });
    try {
      size_t start = 0;
      while (start <= input.size() && !writer.whole()) {
        size_t end = input.find("\r\n", start);
        if (end == std::string_view::npos) end = input.size();
        writer.line(input.substr(start, end - start));
        start = end + 2;
      }
      writer.finish();
    } catch (const Failure&) {
      continue;
    }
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
