// Text files of CR LF lines, as a board's files and the bulletins hold them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace callroll {

// `lines`, each ended by CR LF.
inline std::string crLfFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// The lines of `text` that end in CR LF, and a last one without a line end
// (only a torn file has one).
inline std::vector<std::string> crLfLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    out.push_back(text.substr(start, end - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The lines of a text file whose lines end in CR LF or LF alone.
inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

}  // namespace callroll
