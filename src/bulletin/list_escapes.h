// The bytes of the list's web page and JSON (list_forms.h) as each form
// writes them, shared by the writers of their lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/codes.h"
#include "base/cp437.h"
#include "bulletin/ansi_text.h"
#include "bulletin/byte_runs.h"
#include "bulletin/layout.h"

namespace callroll::list_escapes {

inline constexpr bool isControl(unsigned char c) { return c < 32 || c == 127; }

// Each byte as HTML text (htmlText) and inside a JSON string (jsonString).
inline constexpr ByteForms kHtmlForms = [] {
  ByteForms forms = kUtf8Forms;
  for (int c = 0; c < 256; ++c)
    if (isControl(static_cast<unsigned char>(c))) forms[c] = textForm("?");
  forms['&'] = textForm("&amp;");
  forms['<'] = textForm("&lt;");
  forms['>'] = textForm("&gt;");
  forms['"'] = textForm("&quot;");
  forms['\''] = textForm("&#39;");
  return forms;
}();
inline constexpr ByteForms kJsonForms = [] {
  constexpr char kHex[] = "0123456789abcdef";
  ByteForms forms = kUtf8Forms;
  for (int c = 0; c < 256; ++c) {
    if (isControl(static_cast<unsigned char>(c)) || c == '<' || c == '>' ||
        c == '&') {
      const char escape[] = {'\\',         'u',          '0', '0',
                             kHex[c >> 4], kHex[c & 15], '\0'};
      forms[c] = textForm(escape);
    }
  }
  forms['"'] = textForm("\\\"");
  forms['\\'] = textForm("\\\\");
  return forms;
}();
// The most bytes a byte becomes in either.
inline constexpr size_t kMostFormBytes = 6;

using HtmlPlain = PlainBytes<'&', '<', '>', '"', '\''>;
using JsonPlain = PlainBytes<'"', '\\', '<', '>', '&'>;

inline constexpr std::string_view kSpanStart = "<span class=\"f";
inline constexpr std::string_view kSpanEnd = "</span>";
// The most bytes a span's tags take.
inline constexpr size_t kSpanBytes =
    kSpanStart.size() + 2 + 2 + 1 + 2 + kSpanEnd.size();

inline char* putText(std::string_view text, char* at) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Where the one sequence a row of ours holds after its code 186 and the
// blank ends in the row `kept`: the index after its final byte, or 0 when
// the row does not start so.
inline size_t rowSequenceEnd(std::string_view kept) {
  if (!(kept.size() > 4 && kept[1] != codes::kEsc && kept[2] == codes::kEsc &&
        kept[3] == '['))
    return 0;
  const size_t end = ansi_scan::finalByteAt(kept, 4);
  return end == kept.size() ? 0 : end + 1;
}

#if defined(__SSE2__)
// Where the blocks of a body start: five, the last ending with the body,
// so that none reads past it.
inline constexpr size_t kBodyBlocks[] = {0, kBlockBytes, 2 * kBlockBytes,
                                         3 * kBlockBytes,
                                         layout::kBodyLength - kBlockBytes};
#endif

// Whether the kBodyLength bytes at `body` hold an ESC.
inline bool holdsEsc(const char* body) {
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(codes::kEsc);
  __m128i any = _mm_setzero_si128();
  for (size_t at : kBodyBlocks)
    any = _mm_or_si128(
        any,
        _mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + at)), esc));
  return _mm_movemask_epi8(any) != 0;
#else
  return std::memchr(body, codes::kEsc, layout::kBodyLength) != nullptr;
#endif
}

}  // namespace callroll::list_escapes
