#include "platform/posix/console.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/line_devices.h"
#include "platform/posix/error.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/serial.h"
#include "platform/posix/terminal.h"
#include "platform/posix/waits.h"

#ifdef __linux__
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#endif

namespace callroll {

namespace {

constexpr char16_t kUpArrow = 0x2191;     // byte 24
constexpr char16_t kUpTriangle = 0x25B2;  // byte 30

constexpr char kEscape = '\x1b';
// How long the rest of an escape sequence may take to follow its ESC; a
// terminal sends the sequence at once, a person cannot type ESC [ that fast.
constexpr int kSequenceFollowMs = 50;
constexpr double kTicksPerSecond = 18.2;
// The PC timer's input clock, whose divisor sets the speaker's pitch.
constexpr int kTimerHertz = 1193180;

bool containsUtf8Name(const std::string& locale) {
  std::string lower;
  for (char c : locale)
    lower.push_back(
        static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find("utf-8") != std::string::npos ||
         lower.find("utf8") != std::string::npos;
}

// Sleeps the whole time, also across signals, but ends at a termination
// signal: a tone must not keep a run that is to end.
void sleepSeconds(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  constexpr double kSliceMs = 3600.0 * 1000;  // within poll's int time-out
  double leftMs = seconds * 1000;
  while (leftMs > 0) {
    double slice = std::min(leftMs, kSliceMs);
    long long start = monotonicMs();
    if (waitFor(-1, 0, static_cast<int>(std::ceil(slice)), nullptr) ==
        WaitResult::kTerminated)
      return;
    leftMs -= static_cast<double>(monotonicMs() - start);
  }
}

// The errors by which a write learns that nobody is watching the screen:
// any screen's reader leaving, and a terminal hanging up.
bool readerGone(int err) { return err == EPIPE; }
bool terminalGone(int err) {
  return err == EPIPE || err == EIO || err == ENXIO;
}

}  // namespace

// The PC speaker, found on the first tone.
class PosixConsole::Speaker {
 public:
  explicit Speaker(int screen) : screen_(screen) {}
  ~Speaker() {
    if (device_ >= 0) ::close(device_);
  }

  // Starts the tone; false when there is nothing to sound it on.
  bool start(int hertz) {
    if (!probed_) probe();
    return sound(hertz);
  }
  void stop() { sound(0); }

 private:
  void probe() {
    probed_ = true;
#ifdef __linux__
    glob_t found;
    if (::glob("/dev/input/by-path/*-pcspkr-event-spkr", 0, nullptr, &found) ==
        0) {
      for (size_t i = 0; i < found.gl_pathc && device_ < 0; ++i)
        device_ = ::open(found.gl_pathv[i], O_WRONLY | O_CLOEXEC);
    }
    ::globfree(&found);
    char type;
    if (device_ < 0 && screen_ >= 0 && ::ioctl(screen_, KDGKBTYPE, &type) == 0)
      virtualConsole_ = true;
#endif
  }

  // Sets the speaker to `hertz`, 0 for silence.
  bool sound(int hertz) {
#ifdef __linux__
    if (device_ >= 0) {
      struct input_event event = {};
      event.type = EV_SND;
      event.code = SND_TONE;
      event.value = hertz;
      return ::write(device_, &event, sizeof event) ==
             static_cast<ssize_t>(sizeof event);
    }
    if (virtualConsole_) {
      // The divisor must fit the timer's 16 bits.
      if (hertz != 0 &&
          (hertz < kTimerHertz / 65535 + 1 || hertz > kTimerHertz))
        return false;
      return ::ioctl(screen_, KIOCSOUND,
                     hertz == 0 ? 0 : kTimerHertz / hertz) == 0;
    }
#else
    (void)hertz;
#endif
    return false;
  }

  int screen_;
  bool probed_ = false;
  int device_ = -1;
  bool virtualConsole_ = false;
};

bool localeIsUtf8(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return containsUtf8Name(*value);
  }
  return false;
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
      appendUtf8(cp437ToUnicode(byte), &out);
    else if (byte == 24)
      appendUtf8(kUpArrow, &out);
    else if (byte == 30)
      appendUtf8(kUpTriangle, &out);
    else
      out.push_back(c);
  }
  return out;
}

PosixConsole::PosixConsole(ConsoleSetup setup)
    : setup_(setup),
      outputIsTerminal_(setup.output >= 0 && ::isatty(setup.output)),
      speaker_(std::make_unique<Speaker>(setup.output)) {
  if (setup_.rawKeyboard && setup_.keyboard >= 0)
    rawEntered_ = enterRawKeyboard(setup_.keyboard);
}

PosixConsole::~PosixConsole() {
  if (rawEntered_) restoreKeyboard();
  if (setup_.ownsOutput && setup_.output >= 0) ::close(setup_.output);
  if (setup_.ownsReport && setup_.report >= 0) ::close(setup_.report);
}

void PosixConsole::report(std::string_view text) {
  if (setup_.report < 0 || reportGone_ || text.empty()) return;
  int err = 0;
  if (writeGuarded(setup_.report, text, &err) != WriteResult::kDone)
    reportGone_ = true;
}

Status PosixConsole::write(std::string_view bytes) {
  if (setup_.output < 0 || screenGone_ || bytes.empty()) return Status();
  const int fd = setup_.output;
  const std::string utf8 = setup_.utf8 ? cp437ToUtf8(bytes) : std::string();
  int err = 0;
  WriteResult result = writeGuarded(
      fd, setup_.utf8 ? std::string_view(utf8) : bytes, &err,
      [fd](std::string_view rest) {
        return ::write(fd, rest.data(), rest.size());
      },
      outputIsTerminal_ ? terminalGone : readerGone);
  switch (result) {
    case WriteResult::kDone:
    case WriteResult::kTerminated:
      // A run that is to end does not wait for its screen.
      return Status();
    case WriteResult::kHungUp:
    case WriteResult::kStalled:
    case WriteResult::kError:
      // Nobody is watching any more (the reader of a pipe left or stopped
      // reading, the terminal hung up or is held), or the screen cannot take
      // what it is given (a full disk, an I/O error): what the screen would
      // have shown is dropped, the run goes on. A caller is never lost to
      // the local screen.
      screenGone_ = true;
      return Status();
  }
  return Status();
}

Status PosixConsole::clear() { return write("\x1b[2J\x1b[H"); }

Status PosixConsole::resetWindow() { return write("\x1b[r"); }

bool PosixConsole::readMore(int timeoutMs) {
  if (keyboardEnded_) return false;
  switch (waitFor(setup_.keyboard, POLLIN, timeoutMs, nullptr)) {
    case WaitResult::kTerminated:
      // A termination signal ends the wait as the end of input does.
      keyboardEnded_ = true;
      return false;
    case WaitResult::kTimeout:
      return false;
    case WaitResult::kReady:
    case WaitResult::kError:
      break;  // readable, hung up or in error: the read tells which
  }
  char buffer[64];
  for (;;) {
    ssize_t n = ::read(setup_.keyboard, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // The end of input, or a terminal that is gone: no key will come.
    keyboardEnded_ = true;
    return false;
  }
}

bool PosixConsole::waitKey(int timeoutMs, std::string* key) {
  key->clear();
  if (setup_.keyboard < 0 || terminationRequested()) {
    *key = "\r";
    return true;
  }
  if (pending_.empty() && !readMore(timeoutMs)) {
    if (!keyboardEnded_) return false;
    *key = "\r";
    return true;
  }
  if (pending_[0] != kEscape) {
    *key = pending_.substr(0, 1);
    pending_.erase(0, 1);
    return true;
  }
  if (pending_.size() < 2) readMore(kSequenceFollowMs);
  if (pending_.size() < 2 || (pending_[1] != '[' && pending_[1] != 'O')) {
    *key = std::string(1, kEscape);
    pending_.erase(0, 1);
    return true;
  }
  // ESC "[" takes parameter and intermediate bytes up to a final byte from
  // "@" to "~"; ESC "O" takes one byte.
  size_t end = 2;
  for (;;) {
    if (end >= pending_.size() && !readMore(kSequenceFollowMs)) break;
    if (end >= pending_.size()) break;
    auto c = static_cast<unsigned char>(pending_[end]);
    if (pending_[1] == 'O' || (c >= 0x40 && c <= 0x7E)) {
      ++end;
      break;
    }
    ++end;
  }
  // A sequence cut short counts as a key all the same, named by its last byte.
  *key = std::string(1, '\0') + pending_[end - 1];
  pending_.erase(0, end);
  return true;
}

Status PosixConsole::beep() { return write("\a"); }

Status PosixConsole::tone(int hertz, double ticks) {
  bool sounding = hertz > 0 && speaker_->start(hertz);
  sleepSeconds(ticks / kTicksPerSecond);
  if (sounding) speaker_->stop();
  return Status();
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool reportsApart(int fd, int screen, const EnvLookup& env) {
  struct stat reports, other;
  if (::fstat(fd, &reports) != 0) return false;
  if (screen >= 0 && ::fstat(screen, &other) == 0 && sameFile(reports, other))
    return false;
  for (int port = 1; port <= 4; ++port) {
    LineDevice device = lineDevice(env, port);
    std::vector<int> descriptors;
    std::string path;
    switch (device.kind) {
      case LineDevice::Kind::kStdio:
        descriptors = {STDIN_FILENO, STDOUT_FILENO};
        break;
      case LineDevice::Kind::kSocket:
        descriptors = {device.socket};
        break;
      case LineDevice::Kind::kSystem:
        path = posixDevicePath(device.name, port);
        break;
    }
    for (int line : descriptors)
      if (line >= 0 && ::fstat(line, &other) == 0 && sameFile(reports, other))
        return false;
    if (!path.empty() && ::stat(path.c_str(), &other) == 0 &&
        sameFile(reports, other))
      return false;
  }
  return true;
}

std::unique_ptr<PosixConsole> makePosixConsole(const EnvLookup& env) {
  bool lineIsStdio = lineUsesStdio(env);
  ConsoleSetup setup;
  setup.utf8 = localeIsUtf8(env);
  std::optional<std::string> named = env("CALLROLL_CONSOLE");
  if (named && !named->empty()) {
    // Not blocking on a FIFO that nobody reads: that open fails at once and
    // the screen goes nowhere, as it does where the link rule refuses. The
    // description is the door's own, so it stays non-blocking for the stall
    // guard.
    int fd = openForWritingSafely(*named, O_WRONLY | O_APPEND | O_CREAT);
    if (fd >= 0) {
      setup.output = fd;
      setup.ownsOutput = true;
    }
  } else if (!lineIsStdio) {
    int own = openStdoutNonBlocking();
    setup.output = own >= 0 ? own : STDOUT_FILENO;
    setup.ownsOutput = own >= 0;
  }
  if (!lineIsStdio) {
    setup.keyboard = STDIN_FILENO;
    setup.rawKeyboard = true;
  }
  if (reportsApart(STDERR_FILENO, setup.output, env)) {
    int own = openNonBlocking(STDERR_FILENO);
    setup.report = own >= 0 ? own : STDERR_FILENO;
    setup.ownsReport = own >= 0;
  }
  return std::make_unique<PosixConsole>(setup);
}

}  // namespace callroll
