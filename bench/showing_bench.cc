// The door program showing a bulletin to a remote caller, on the two lines a
// board hands over today: a loopback TCP socket left at its defaults (the
// door speaks telnet on it) and a pseudo-terminal. The caller answers every
// prompt at once, with CR, with Space or with the Down key (ESC [ B); beside
// the door, a floor program writes the very bytes the door sent, one write
// per page, and waits for the same key between pages.
//
//   BM_Showing/line:L/rows:R   L 0 socket, 1 pty; R rows in the list.
//     Counters (milliseconds from the first byte the caller receives to the
//     end prompt): cr_ms, space_ms, arrow_ms, floor_ms; cr_to_space,
//     space_to_floor; same_bytes 1 when the caller received exactly the
//     same bytes whichever key answered (the floor's bytes are the Space
//     run's; a showing that never reached its end prompt differs, and its
//     time reads 0); pages, the MORE prompts of the Space run. The manual
//     time is the Space run's.
//   BM_ShowingLocalScreen/rows:R   the same showing on a pty with the
//     local screen on another pty (its counters below).
//   BM_PromptWakeUps/line:L    a caller who leaves the door at its first
//     MORE prompt for three seconds: wake_ups_per_s, the door's context
//     switches (voluntary and forced) per second of that wait.
//
// CALLROLL_BENCH_DOOR measures another build of the door (program_support.h);
// CALLROLL_BENCH_SKIP_SLOW=1 leaves out the CR-answered run at 32764 rows,
// which takes minutes on a door that waits after every CR.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_support.h"

namespace callroll::bench {
namespace {

constexpr int kQuietTimeoutMs = 20000;  // no byte for this long: a failure
constexpr int kEndTimeoutMs = 20000;

enum class LineKind { kSocket = 0, kPty = 1 };

// A key sent after the program has gone must not end the benchmark.
const int ignorePipeSignal = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}();

// Both ends of a loopback connection: the door's as a board hands it over
// (inheritable, at the system's defaults), the caller's kept from children.
struct Loopback {
  int door = -1;
  int caller = -1;

  Loopback() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                      &length) != 0) {
      if (listener >= 0) ::close(listener);
      return;
    }
    caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(caller, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ::close(caller);
      caller = -1;
    }
    door = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  ~Loopback() {
    closeDoor();
    if (caller >= 0) ::close(caller);
  }
  void closeDoor() {
    if (door >= 0) ::close(door);
    door = -1;
  }
  bool ok() const { return door >= 0 && caller >= 0; }
};

// One line between the caller (this process) and a door or floor program.
class CallerLine {
 public:
  explicit CallerLine(LineKind kind) : kind_(kind) {}

  bool ok() const { return kind_ == LineKind::kSocket ? tcp_.ok() : pty_.ok(); }
  // The door's environment entry that names this line as COM1.
  std::string deviceEntry() const {
    return "CALLROLL_COM1=" + (kind_ == LineKind::kSocket
                                   ? "socket:" + std::to_string(tcp_.door)
                                   : pty_.slave());
  }
  // The descriptor a floor program writes to.
  int programEnd() const {
    return kind_ == LineKind::kSocket ? tcp_.door : pty_.keeper();
  }
  void makeRaw() {
    if (kind_ == LineKind::kPty) pty_.makeRaw();
  }
  // Once the program has its own copy of its end.
  void letGoOfProgramEnd() {
    if (kind_ == LineKind::kSocket) tcp_.closeDoor();
  }
  // Once the program has opened its end (a pty must not hang up before).
  void programOpened() {
    if (kind_ == LineKind::kPty) pty_.releaseKeeper();
  }
  int callerEnd() const {
    return kind_ == LineKind::kSocket ? tcp_.caller : pty_.master();
  }
  void send(const std::string& bytes) {
    (void)!::write(callerEnd(), bytes.data(), bytes.size());
  }
  void hangUp() {
    if (kind_ == LineKind::kPty) {
      pty_.hangUp();
    } else {
      ::shutdown(tcp_.caller, SHUT_RDWR);
    }
  }
  // Appends what has come within timeoutMs; false at the end of the line or
  // when nothing came.
  bool read(std::string* into, int timeoutMs) {
    struct pollfd pfd = {callerEnd(), POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(callerEnd(), buffer, sizeof buffer);
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
  }

 private:
  LineKind kind_;
  Loopback tcp_;
  Pty pty_;
};

struct Shown {
  bool ok = false;
  double seconds = 0;  // first byte to the end prompt
  std::string bytes;   // what came, up to the end prompt
  int prompts = 0;
};

// Plays the caller: answers every MORE prompt and the end prompt with
// `key` as soon as it has come, then reads on until the line ends. Calls
// atEnd, when given, at the end prompt before answering it.
Shown playCaller(CallerLine& line, const std::string& key, pid_t pid,
                 const std::function<void()>& atEnd = {}) {
  Shown out;
  std::string received;
  size_t searched = 0;
  double first = 0;
  while (line.read(&received, kQuietTimeoutMs)) {
    if (first == 0) {
      first = monotonicSeconds();
      line.programOpened();
    }
    for (;;) {
      size_t more = received.find(kMorePrompt, searched);
      size_t end = received.find(kEndPrompt, searched);
      if (more == std::string::npos && end == std::string::npos) break;
      if (more < end) {
        searched = more + kMorePrompt.size();
        ++out.prompts;
        line.send(key);
        continue;
      }
      out.seconds = monotonicSeconds() - first;
      out.bytes = received.substr(0, end + kEndPrompt.size());
      out.ok = true;
      if (atEnd) atEnd();
      line.send(key);
      // The rest of the run: the plain pass, the farewell.
      while (line.read(&received, kEndTimeoutMs)) {
      }
      waitEnd(pid, kEndTimeoutMs);
      return out;
    }
    searched = std::max(searched, received.size() > kEndPrompt.size()
                                      ? received.size() - kEndPrompt.size()
                                      : size_t{0});
  }
  waitEnd(pid, 0);
  return out;
}

// The door's write system calls so far (/proc/PID/io); -1 when unknown.
long writeCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);)
    if (line.starts_with("syscw:")) return std::stol(line.substr(6));
  return -1;
}

// `screen` is where the door's local screen goes (CALLROLL_CONSOLE). When
// writes is given, it gets the door's write calls up to the end prompt.
Shown showByDoor(const Board& board, LineKind kind, const std::string& key,
                 const std::string& screen = "/dev/null",
                 long* writes = nullptr) {
  board.restore();
  CallerLine line(kind);
  if (!line.ok()) return {};
  pid_t pid = startProgram(
      {board.dir(), {"CALLROLL_CONSOLE=" + screen, line.deviceEntry()}});
  line.letGoOfProgramEnd();
  return playCaller(line, key, pid, [&] {
    if (writes) *writes = writeCalls(pid);
  });
}

// The pages of a shown stream: each ends with its prompt.
std::vector<std::string> pagesOf(const std::string& stream) {
  std::vector<std::string> pages;
  size_t from = 0;
  for (size_t at; (at = stream.find(kMorePrompt, from)) != std::string::npos;) {
    pages.push_back(stream.substr(from, at + kMorePrompt.size() - from));
    from = at + kMorePrompt.size();
  }
  pages.push_back(stream.substr(from));
  return pages;
}

// Writes all of `bytes` to `fd`; false when it cannot.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The floor: one write per page, and a read of the caller's key between
// pages and after the last. With `screen` each page is written to that
// file or terminal as well, after the caller's, as the door mirrors it on its
// local screen.
Shown showByFloor(const std::vector<std::string>& pages, LineKind kind,
                  const std::string& key, const std::string& screen = "") {
  CallerLine line(kind);
  if (!line.ok()) return {};
  line.makeRaw();
  const int fd = line.programEnd();
  pid_t pid = ::fork();
  if (pid == 0) {
    int mirror = screen.empty()
                     ? -1
                     : ::open(screen.c_str(), O_WRONLY | O_APPEND | O_NOCTTY);
    for (const std::string& page : pages) {
      if (!writeAll(fd, page)) ::_exit(1);
      if (mirror >= 0 && !writeAll(mirror, page)) ::_exit(1);
      char keyBytes[64];
      if (::read(fd, keyBytes, sizeof keyBytes) <= 0) ::_exit(1);
    }
    ::_exit(0);
  }
  line.letGoOfProgramEnd();
  return playCaller(line, key, pid);
}

bool skipSlow() {
  const char* value = std::getenv("CALLROLL_BENCH_SKIP_SLOW");
  return value && std::string(value) == "1";
}

const std::string kCr = "\r";
const std::string kSpace = " ";
const std::string kDown = "\x1b[B";

void BM_Showing(benchmark::State& state) {
  const auto kind = static_cast<LineKind>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  Board board(rows, Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  const bool runCr = !(rows > 2000 && skipSlow());
  double cr = 0, space = 0, arrow = 0, floor = 0;
  bool same = true;
  int pages = 0;
  for (auto _ : state) {
    Shown bySpace = showByDoor(board, kind, kSpace);
    Shown byArrow = showByDoor(board, kind, kDown);
    Shown byCr = runCr ? showByDoor(board, kind, kCr) : Shown{};
    Shown byFloor = showByFloor(pagesOf(bySpace.bytes), kind, kSpace);
    if (!bySpace.ok || !byFloor.ok) {
      state.SkipWithError(!bySpace.ok ? "the Space-answered showing did not end"
                                      : "the floor did not end");
      return;
    }
    // A showing that never reached its end prompt counts as different bytes.
    same = same && byArrow.ok && (!runCr || byCr.ok) &&
           byArrow.bytes == bySpace.bytes && byFloor.bytes == bySpace.bytes &&
           (!runCr || byCr.bytes == bySpace.bytes);
    space += bySpace.seconds;
    arrow += byArrow.seconds;
    cr += byCr.seconds;
    floor += byFloor.seconds;
    pages = bySpace.prompts;
    state.SetIterationTime(bySpace.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["space_ms"] = space / n * 1e3;
  state.counters["arrow_ms"] = arrow / n * 1e3;
  state.counters["cr_ms"] = cr / n * 1e3;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["cr_to_space"] = runCr ? cr / space : 0;
  state.counters["space_to_floor"] = space / floor;
  state.counters["same_bytes"] = same ? 1 : 0;
  state.counters["pages"] = pages;
}
BENCHMARK(BM_Showing)
    ->ArgNames({"line", "rows"})
    ->ArgsProduct({{0, 1}, {2000, 32764}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A local screen that is a pseudo-terminal, read as fast as it is written
// by a thread of its own, as a terminal window reads it.
class ScreenPty {
 public:
  // A raw screen has no output processing (a LF not made CR LF, and so on).
  explicit ScreenPty(bool raw = false) : reader_([this] { drain(); }) {
    if (raw) pty_.makeRaw();
  }
  ~ScreenPty() {
    stop_ = true;
    reader_.join();
  }
  bool ok() const { return pty_.ok(); }
  const std::string& slave() const { return pty_.slave(); }
  size_t received() const { return received_; }

 private:
  void drain() {
    char buffer[65536];
    while (!stop_) {
      struct pollfd pfd = {pty_.master(), POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) received_ += static_cast<size_t>(n);
    }
  }

  Pty pty_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
  std::thread reader_;
};

// A showing to a remote caller on a pseudo-terminal, every prompt answered
// with Space, its local screen on another pseudo-terminal (as a terminal
// window has it, with the output processing that turns LF into CR LF), beside
// the same showing with the screen on a raw pty and on /dev/null, the page
// floor of BM_Showing, and that floor mirroring each page on a pty screen.
//   BM_ShowingLocalScreen/rows:R  pty_ms, raw_pty_ms, null_ms, floor_ms,
//     floor_pty_ms; pty_to_floor, raw_pty_to_floor, null_to_floor,
//     pty_to_floor_pty; screen_writes_per_page, the door's writes to its
//     screen per page shown (its write calls up to the end prompt with the
//     screen on the pty, less those with the screen nowhere); screen_kb,
//     what the screen received; same_bytes as in BM_Showing. Medians.
void BM_ShowingLocalScreen(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Board board(rows, Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  std::vector<double> onPty, onRaw, onNull, floors, floorsPty, perPage;
  double screenKb = 0;
  bool same = true;
  for (auto _ : state) {
    ScreenPty screen, raw(true), floorScreen;
    long ptyWrites = -1, noWrites = -1;
    Shown byPty =
        showByDoor(board, LineKind::kPty, kSpace, screen.slave(), &ptyWrites);
    Shown byRaw = showByDoor(board, LineKind::kPty, kSpace, raw.slave());
    // A screen that cannot be opened is nowhere: no write goes to it.
    Shown byNowhere = showByDoor(board, LineKind::kPty, kSpace,
                                 board.path("no/such/screen"), &noWrites);
    Shown byNull = showByDoor(board, LineKind::kPty, kSpace);
    const std::vector<std::string> pages = pagesOf(byNull.bytes);
    Shown byFloor = showByFloor(pages, LineKind::kPty, kSpace);
    Shown byFloorPty =
        showByFloor(pages, LineKind::kPty, kSpace, floorScreen.slave());
    if (!screen.ok() || !byPty.ok || !byRaw.ok || !byNowhere.ok || !byNull.ok ||
        !byFloor.ok || !byFloorPty.ok) {
      state.SkipWithError("a showing did not end");
      return;
    }
    same = same && byPty.bytes == byNull.bytes && byRaw.bytes == byNull.bytes &&
           byNowhere.bytes == byNull.bytes && byFloor.bytes == byNull.bytes;
    onPty.push_back(byPty.seconds);
    onRaw.push_back(byRaw.seconds);
    onNull.push_back(byNull.seconds);
    floors.push_back(byFloor.seconds);
    floorsPty.push_back(byFloorPty.seconds);
    if (ptyWrites >= 0 && noWrites >= 0)
      perPage.push_back(static_cast<double>(ptyWrites - noWrites) /
                        (byPty.prompts + 1));
    screenKb = static_cast<double>(screen.received()) / 1024;
    state.SetIterationTime(byPty.seconds);
  }
  auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double pty = median(onPty), raw = median(onRaw);
  const double null = median(onNull), floor = median(floors);
  const double floorPty = median(floorsPty);
  state.counters["pty_ms"] = pty * 1e3;
  state.counters["raw_pty_ms"] = raw * 1e3;
  state.counters["null_ms"] = null * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_pty_ms"] = floorPty * 1e3;
  state.counters["pty_to_floor"] = floor > 0 ? pty / floor : 0;
  state.counters["raw_pty_to_floor"] = floor > 0 ? raw / floor : 0;
  state.counters["null_to_floor"] = floor > 0 ? null / floor : 0;
  state.counters["pty_to_floor_pty"] = floorPty > 0 ? pty / floorPty : 0;
  state.counters["screen_writes_per_page"] = median(perPage);
  state.counters["screen_kb"] = screenKb;
  state.counters["same_bytes"] = same ? 1 : 0;
}
BENCHMARK(BM_ShowingLocalScreen)
    ->ArgNames({"rows"})
    ->Arg(2000)
    ->Arg(32764)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The door's context switches so far, voluntary and forced; -1 when unknown.
long contextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") ||
        line.starts_with("nonvoluntary_ctxt_switches:")) {
      total = std::max(total, 0L) + std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

void BM_PromptWakeUps(benchmark::State& state) {
  const auto kind = static_cast<LineKind>(state.range(0));
  Board board(40, Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  constexpr int kWaitMs = 3000;
  double perSecond = 0;
  for (auto _ : state) {
    board.restore();
    CallerLine line(kind);
    pid_t pid = startProgram(
        {board.dir(), {"CALLROLL_CONSOLE=/dev/null", line.deviceEntry()}});
    line.letGoOfProgramEnd();
    std::string received;
    while (received.find(kMorePrompt) == std::string::npos &&
           line.read(&received, kQuietTimeoutMs)) {
      line.programOpened();
    }
    if (received.find(kMorePrompt) == std::string::npos) {
      waitEnd(pid, 0);
      state.SkipWithError("no MORE prompt");
      return;
    }
    // Settled at the prompt: whatever the showing's last write woke is over.
    ::poll(nullptr, 0, 200);
    long before = contextSwitches(pid);
    double start = monotonicSeconds();
    ::poll(nullptr, 0, kWaitMs);
    long after = contextSwitches(pid);
    double waited = monotonicSeconds() - start;
    line.hangUp();
    waitEnd(pid, kEndTimeoutMs);
    if (before < 0 || after < 0) {
      state.SkipWithError("no context switch counts in /proc");
      return;
    }
    perSecond += (after - before) / waited;
    state.SetIterationTime(waited);
  }
  state.counters["wake_ups_per_s"] = perSecond / state.iterations();
}
BENCHMARK(BM_PromptWakeUps)
    ->ArgNames({"line"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace callroll::bench
