#include "online/line_text.h"

#include "base/codes.h"

namespace callroll {

std::string lineText(std::string_view bytes, Charset charset) {
  if (charset != Charset::kUtf8) return std::string(bytes);
  // The UTF-8 form of a byte above 127 holds no byte below 128, so the
  // clears are found whole in the converted text.
  std::string out = utf8FromCp437(bytes);
  const std::string_view clear = codes::kAnsiClear;
  const std::string_view home = kUtf8Clear.substr(clear.size());
  for (std::size_t at = out.find(clear); at != std::string::npos;
       at = out.find(clear, at + kUtf8Clear.size()))
    out.insert(at + clear.size(), home);
  return out;
}

}  // namespace callroll
