// Showing a bulletin to the caller page by page, mirrored on the local console.
#pragma once

#include <functional>
#include <string>

#include "base/cp437.h"
#include "bulletin/layout.h"
#include "caller/drop_file.h"
#include "config/settings.h"
#include "online/modem_port.h"
#include "online/paging.h"
#include "platform/platform.h"

namespace callroll {

inline constexpr std::string_view kMorePrompt = "MORE;(S)top,  or Continue.. ";
inline constexpr std::string_view kEndPrompt =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";

// What a showing works with. The references outlive the showing.
struct Showing {
  Platform& platform;
  const Settings& settings;
  const DropInfo& drop;
  const ModemPort& port;
  BulletinPass pass;
  std::string path;     // the bulletin of the pass
  bool* stopRequested;  // set when the caller answers a MORE prompt with S
  // The carrier test run before and after every MORE prompt and after the
  // last line: checkCarrier (modem_port.h), as the run marks it.
  std::function<void()> checkCarrier;
  // How long each wait for a key, on the line or the local keyboard, lasts
  // with no key before the showing is left as for a lost carrier
  // (leaveForLostCarrier, modem_port.h).
  long long idleLimitMs = kDefaultIdleLimitMs;
  // When set, the bulletin shown is this text (the pass's whole file, as
  // composed) instead of the file at `path`, which is then not opened.
  const std::string* text = nullptr;
  // The end of the run's time, a reading of the platform's Clock::elapsedMs:
  // once the clock reaches it the showing ends as if the caller had stopped
  // (see showBulletin).
  long long endsAtMs = kNoEnd;
  // How many lines each page holds before its MORE prompt (paging.h).
  Paging paging = {};
  // What the line is sent in (line_text.h); the console channel always gets
  // the bulletin's bytes.
  Charset lineCharset = Charset::kCp437;
};

// Shows the bulletin of the pass: opens the bulletin and the console channel,
// sends the opening clears,
// then every line to the console channel and, in a remote run, to the line,
// with a MORE prompt after lines 29, 50, 71 and so on, and last the end
// prompt. In a local run nothing goes to or comes from the line and the
// prompts wait on the local keyboard; in a remote run the keyboard is never
// consulted. Returns after the end prompt, or right after the MORE prompt at
// which the caller answered "S" or "s" (then *stopRequested is set, the rest
// of the list and the end prompt are skipped, and the bulletin is released
// unread). Once the clock reaches endsAtMs the showing ends the same way,
// *stopRequested set: between two lines, or at the prompt whose wait it
// ends, which then counts as answered "S" (the end prompt as answered). A
// failure throws Failure; a lost carrier leaves through
// checkCarrier, and a wait for a key that outlasts idleLimitMs through
// leaveForLostCarrier, with the console channel left open for the exit to
// close.
//
// Before each wait for the caller's key the page is handed over to the line
// first (SerialPort::flush), then to the local screen (Console::flush): the
// screen's write is made while the caller's page travels, and a slow or
// stalled screen never holds back what the caller is shown.
//
// The pages as `paging` holds them: 29 lines, then 21, unless the caller's
// screen is known. Everything for the line goes through lineText
// (line_text.h) in `lineCharset`.
void showBulletin(Showing& showing);

// Waits for one more local key in a local run (unless the showing was
// stopped; a wait that outlasts idleLimitMs leaves by leaveForLostCarrier,
// one that reaches endsAtMs ends there and sets *stopRequested),
// sends the closing clears of the pass to the line and the console
// channel, closes the console channel and clears the local screen. A
// failure throws Failure. The caller decides what follows a stop.
void finishShowing(Showing& showing);

}  // namespace callroll
