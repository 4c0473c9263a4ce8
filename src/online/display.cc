#include "online/display.h"

#include <memory>
#include <optional>

namespace callroll {

namespace {

constexpr std::string_view kAnsiClear = "\x1b[2J";
constexpr std::string_view kPlainClear = "\f";
constexpr std::string_view kGap = "     ";
// The control bytes that follow a MORE prompt; the terminal and the console
// driver render them.
constexpr char kByte24 = 24;
constexpr char kByte30 = 30;
constexpr char kBackspace = 8;

constexpr int kPageLines = 21;
constexpr int kFirstPageStart = -8;  // so the first page holds 29 lines

// A local key wait blocks in waits of this length until a key comes.
constexpr int kKeyWaitMs = 1000;

std::string_view clearOf(BulletinPass pass) {
  return pass == BulletinPass::kAnsi ? kAnsiClear : kPlainClear;
}

bool remote(const Showing& s) { return !s.port.isLocal; }

void toConsole(Showing& s, std::string_view bytes) {
  s.control.check(s.platform.console.channelWrite(bytes));
}

void toLine(Showing& s, std::string_view bytes) {
  s.control.check(s.platform.line.write(bytes));
}

std::string waitLocalKey(Showing& s) {
  std::string key;
  while (!s.platform.console.waitKey(kKeyWaitMs, &key)) {
  }
  return key;
}

// The remote MORE prompt gives the caller's terminal a moment after the CR
// before the prompt follows; only a count, never a timed delay.
void shortPause() {
  for (int i = 1; i <= 100; ++i) {
  }
}

// The MORE prompt after a full page. Returns true when the caller asked to
// stop.
bool PagePrompt(Showing& s, int* pageCounter) {
  CheckCarrier(s.platform, s.control, s.port);
  std::string key;
  if (!remote(s)) {
    toConsole(s, kMorePrompt);
    key = waitLocalKey(s);
    if (s.pass == BulletinPass::kPlain) {
      toConsole(s, "\r\n");
    } else {
      toConsole(s, "\r" + std::string(kGap) + kByte24 + std::string(kGap) +
                       kByte24 + "\r");
    }
  } else {
    toConsole(s, kMorePrompt);
    shortPause();
    toLine(s, "\r" + std::string(kMorePrompt));
    // A hang-up gives no key; the carrier test below then ends the run.
    if (std::optional<char> ch = readLineChar(s.platform, s.control, s.port))
      key = std::string(1, *ch);
  }
  CheckCarrier(s.platform, s.control, s.port);
  if (key == "S" || key == "s") *s.stopRequested = true;
  *pageCounter = 0;
  if (remote(s)) {
    const std::string back = {'\r', kByte30, kBackspace};
    toConsole(s, back);
    toLine(s, back);
  }
  return *s.stopRequested;
}

bool isPlainOpeningLine(const Showing& s, const std::string& line) {
  return line == s.settings.boardCode1 + kPlainClear.data() ||
         line == s.settings.boardCode2 + kPlainClear.data();
}

}  // namespace

void ShowBulletin(Showing& s) {
  PhaseMark mark(s.control, PhaseNumber::k910);
  int pageCounter = kFirstPageStart;
  std::unique_ptr<InputFile> bulletin;
  s.control.check(s.platform.files.openRead(s.path, &bulletin));
  s.control.check(s.platform.console.openChannel());

  if (s.pass == BulletinPass::kAnsi) {
    toConsole(s, std::string(kAnsiClear) + "\r\n");
    if (remote(s)) toLine(s, std::string(kAnsiClear) + "\r");
  } else if (remote(s)) {
    toLine(s, std::string(kPlainClear) + "\r");
  }

  while (!bulletin->atEnd()) {
    std::string line;
    s.control.check(bulletin->readLine(&line));
    // The plain bulletin's opening line is the board's clear code; locally
    // the screen is cleared directly instead of showing it.
    if (s.pass == BulletinPass::kPlain && isPlainOpeningLine(s, line)) {
      toConsole(s, "\r\n");
      s.control.check(s.platform.console.clear());
    } else {
      toConsole(s, line + "\r\r\n");
    }
    if (remote(s)) toLine(s, line + "\n\r");
    if (++pageCounter == kPageLines && PagePrompt(s, &pageCounter)) {
      // The rest of the list and the end prompt are skipped; the bulletin is
      // released as this showing ends.
      return;
    }
  }
  s.control.check(bulletin->close());

  CheckCarrier(s.platform, s.control, s.port);
  toConsole(s, "\n" + std::string(kEndPrompt));
  if (!remote(s)) return;
  toLine(s, "\n\r");
  toLine(s, kEndPrompt);
  // Any character, or none when the caller hangs up: the next carrier test
  // ends the run then.
  readLineChar(s.platform, s.control, s.port);
}

void FinishShowing(Showing& s) {
  PhaseMark mark(s.control, PhaseNumber::k500);
  if (!remote(s) && !*s.stopRequested) waitLocalKey(s);

  const std::string& mode = s.drop.graphicsMode;
  if (s.pass == BulletinPass::kPlain && remote(s) && mode == "NG")
    toLine(s, std::string(kPlainClear) + "\r");
  if (s.pass == BulletinPass::kAnsi && remote(s) && mode == "GR")
    toConsole(s, std::string(clearOf(s.pass)) + "\r\n");
  if (!remote(s) && mode == "NG")
    toConsole(s, std::string(kPlainClear) + "\r\n");
  if (remote(s)) toLine(s, std::string(clearOf(s.pass)) + "\r");

  s.control.check(s.platform.console.closeChannel());
  s.control.check(s.platform.console.clear());
}

}  // namespace callroll
