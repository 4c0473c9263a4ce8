#include "online/display.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/codes.h"
#include "online/line_text.h"
#include "platform/text_line_reader.h"

namespace callroll {

namespace {

using codes::kAnsiClear;
using codes::kCallerLineEnd;
using codes::kLineEnd;
using codes::kPlainClear;
constexpr std::string_view kGap = "     ";
// The control bytes that follow a MORE prompt; the terminal and the console
// driver render them.
constexpr char kByte24 = 24;
constexpr char kByte30 = 30;
constexpr char kBackspace = 8;

// A local key wait blocks in waits of this length until a key comes.
constexpr int kKeyWaitMs = 1000;

// A bulletin held in memory, read as its file would be: lines split by the
// same rule.
class TextInput : public InputFile {
 public:
  explicit TextInput(const std::string& text)
      : reader_([this, &text](char* into, std::size_t room) {
          std::size_t n = std::min(room, text.size() - done_);
          std::copy_n(text.data() + done_, n, into);
          done_ += n;
          return static_cast<std::ptrdiff_t>(n);
        }) {}
  bool atEnd() override { return reader_.atEnd(); }
  Status readLine(std::string* line) override {
    return reader_.readLine(line, [] { return Status(); });
  }
  Status identify(FileIdentity*) override {
    return Status::Fail(fail::kBadFileMode);
  }
  Status close() override { return Status(); }

 private:
  std::size_t done_ = 0;
  TextLineReader reader_;
};

std::string_view clearOf(BulletinPass pass) {
  return pass == BulletinPass::kAnsi ? kAnsiClear : kPlainClear;
}

bool remote(const Showing& s) { return !s.port.isLocal; }

void toConsole(Showing& s, std::string_view bytes) {
  throwIfFailed(s.platform.console.channelWrite(bytes));
}

void toLine(Showing& s, std::string_view bytes) {
  if (s.lineCharset == Charset::kCp437)
    throwIfFailed(s.platform.line.write(bytes));
  else
    throwIfFailed(s.platform.line.write(lineText(bytes, s.lineCharset)));
}

// What the local screen was given (a page, its prompt) is shown before any
// wait for a key.
void showScreen(Showing& s) { throwIfFailed(s.platform.console.flush()); }

// The caller's page goes first: the caller's round trip, which the wait for
// the key spends anyway, then covers the screen's write.
void showPage(Showing& s) {
  throwIfFailed(s.platform.line.flush());
  showScreen(s);
}

// True once the run's time is out; the showing then ends as at a stop.
bool timeIsUp(Showing& s) {
  if (s.platform.clock.elapsedMs() < s.endsAtMs) return false;
  *s.stopRequested = true;
  return true;
}

// No key once the run's time is out.
std::string waitLocalKey(Showing& s) {
  showScreen(s);
  const long long start = s.platform.clock.elapsedMs();
  std::string key;
  for (;;) {
    if (timeIsUp(s)) return std::string();
    const long long left = s.endsAtMs - s.platform.clock.elapsedMs();
    if (s.platform.console.waitKey(
            static_cast<int>(std::min<long long>(kKeyWaitMs, left)), &key))
      return key;
    if (s.platform.clock.elapsedMs() - start >= s.idleLimitMs)
      leaveForLostCarrier(s.platform);
  }
}

// The MORE prompt after a full page. Returns true when the caller asked to
// stop.
bool pagePrompt(Showing& s, int* pageCounter) {
  s.checkCarrier();
  std::string key;
  if (!remote(s)) {
    toConsole(s, kMorePrompt);
    key = waitLocalKey(s);
    if (s.pass == BulletinPass::kPlain) {
      toConsole(s, kLineEnd);
    } else {
      toConsole(s, "\r" + std::string(kGap) + kByte24 + std::string(kGap) +
                       kByte24 + "\r");
    }
  } else {
    toConsole(s, kMorePrompt);
    // The short busy count that stands between the two prompts takes no
    // time worth measuring, so none is spent.
    toLine(s, std::string(kCallerLineEnd) + std::string(kMorePrompt));
    showPage(s);
    // A hang-up gives no key; the carrier test below then ends the run.
    if (std::optional<char> ch =
            readLineChar(s.platform, s.port, s.idleLimitMs, s.endsAtMs))
      key = std::string(1, *ch);
  }
  s.checkCarrier();
  if (key == "S" || key == "s") *s.stopRequested = true;
  timeIsUp(s);
  *pageCounter = 0;
  if (remote(s)) {
    const std::string back = {'\r', kByte30, kBackspace};
    toConsole(s, back);
    toLine(s, back);
  }
  return *s.stopRequested;
}

bool isPlainOpeningLine(const Showing& s, const std::string& line) {
  return line == s.settings.boardCode1 + std::string(kPlainClear) ||
         line == s.settings.boardCode2 + std::string(kPlainClear);
}

}  // namespace

void showBulletin(Showing& s) {
  // Counted up to a full later page: the first page starts the count lower
  // (at -8 for the pages of old), or higher, by as many lines as it holds
  // more or fewer.
  const int pageLines = s.paging.laterPages;
  int pageCounter = pageLines - s.paging.firstPage;
  std::unique_ptr<InputFile> bulletin;
  if (s.text != nullptr)
    bulletin = std::make_unique<TextInput>(*s.text);
  else
    throwIfFailed(s.platform.files.openRead(s.path, &bulletin));
  throwIfFailed(s.platform.console.openChannel());

  if (s.pass == BulletinPass::kAnsi) {
    toConsole(s, std::string(kAnsiClear) + std::string(kLineEnd));
    if (remote(s))
      toLine(s, std::string(kAnsiClear) + std::string(kCallerLineEnd));
  } else if (remote(s)) {
    toLine(s, std::string(kPlainClear) + std::string(kCallerLineEnd));
  }

  while (!bulletin->atEnd()) {
    std::string line;
    throwIfFailed(bulletin->readLine(&line));
    // The plain bulletin's opening line is the board's clear code; locally
    // the screen is cleared directly instead of showing it.
    if (s.pass == BulletinPass::kPlain && isPlainOpeningLine(s, line)) {
      toConsole(s, kLineEnd);
      throwIfFailed(s.platform.console.clear());
    } else {
      // CR, then the screen's line end: the console shows the line as the
      // console driver of a PC did.
      toConsole(s, line + "\r" + std::string(kLineEnd));
    }
    // LF moves the caller's cursor down, the CR ends the line.
    if (remote(s)) toLine(s, line + "\n" + std::string(kCallerLineEnd));
    // A list too long for the run's time ends where it stands, even without
    // prompts: a slow line takes long over many lines.
    if (timeIsUp(s)) return;
    if (++pageCounter == pageLines && pagePrompt(s, &pageCounter)) {
      // The rest of the list and the end prompt are skipped; the bulletin is
      // released as this showing ends.
      return;
    }
  }
  throwIfFailed(bulletin->close());

  s.checkCarrier();
  toConsole(s, "\n" + std::string(kEndPrompt));
  if (!remote(s)) return;
  toLine(s, "\n" + std::string(kCallerLineEnd));
  toLine(s, kEndPrompt);
  showPage(s);
  // Any character, or none when the caller hangs up: the next carrier test
  // ends the run then.
  readLineChar(s.platform, s.port, s.idleLimitMs, s.endsAtMs);
  timeIsUp(s);
}

void finishShowing(Showing& s) {
  if (!remote(s) && !*s.stopRequested) waitLocalKey(s);

  const std::string& mode = s.drop.graphicsMode;
  if (s.pass == BulletinPass::kPlain && remote(s) && mode == "NG")
    toLine(s, std::string(kPlainClear) + std::string(kCallerLineEnd));
  if (s.pass == BulletinPass::kAnsi && remote(s) && mode == "GR")
    toConsole(s, std::string(clearOf(s.pass)) + std::string(kLineEnd));
  if (!remote(s) && mode == "NG")
    toConsole(s, std::string(kPlainClear) + std::string(kLineEnd));
  if (remote(s)) {
    toLine(s, std::string(clearOf(s.pass)) + std::string(kCallerLineEnd));
    // No wait for a key follows: the clears are handed over here, so that a
    // line that cannot take them fails this step.
    throwIfFailed(s.platform.line.flush());
  }

  throwIfFailed(s.platform.console.closeChannel());
  throwIfFailed(s.platform.console.clear());
}

}  // namespace callroll
