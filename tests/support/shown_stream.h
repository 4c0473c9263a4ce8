// What a colour caller's terminal is sent while the door shows a bulletin on
// the line: the prompts and the stream of a whole showing, for tests and
// benchmarks that play the caller.
#pragma once

#include <string>
#include <string_view>

#include "support/text_lines.h"

namespace callroll {

inline constexpr std::string_view kMorePrompt = "MORE;(S)top,  or Continue.. ";
inline constexpr std::string_view kEndPrompt =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";
// What the exit phase sends last on a line that is still up.
inline constexpr std::string_view kFarewell = " \r\n\r\r";

// What a colour caller reads who is shown `bulletin`, up to and including
// the MORE prompt number `stopAt` answered with S (0: every prompt and the
// end prompt answered with a key that goes on): the carrier test's CR, the
// opening clear, every line followed by LF CR, each MORE prompt between the
// carrier tests with its erasing, the end prompt, the closing clear, the
// plain pass's carrier test when the list was not stopped, the farewell.
// The first MORE prompt follows line `firstPage`, each later one
// `laterPages` lines more.
inline std::string colourCallerReads(const std::string& bulletin,
                                     int stopAt = 0, int firstPage = 29,
                                     int laterPages = 21) {
  std::string s = "\r\x1b[2J\r";
  int counter = laterPages - firstPage;
  int prompts = 0;
  for (const std::string& line : crLfLines(bulletin)) {
    s += line + "\n\r";
    if (++counter < laterPages) continue;
    counter = 0;
    s += "\r\r" + std::string(kMorePrompt) + "\r\r\x1e\b";
    if (++prompts == stopAt) return s + "\x1b[2J\r" + std::string(kFarewell);
  }
  return s + "\r\n\r" + std::string(kEndPrompt) + "\x1b[2J\r" + "\r" +
         std::string(kFarewell);
}

}  // namespace callroll
