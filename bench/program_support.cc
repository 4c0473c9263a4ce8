#include "program_support.h"

#include "support/board_files.h"
#include "support/scratch_folder.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

extern char** environ;

namespace callroll::bench {

namespace {

constexpr const char* kSeedAnsi = "previous.ans";
constexpr const char* kSeedPlain = "previous.asc";

std::string configuration(int rows, bool showList) {
  return boardConfiguration({{1, "Title\\Bench Board"},
                             {3, "LASTCALL.ASC"},
                             {4, "LASTCALL.ANS"},
                             {5, "5 255"},
                             {6, std::to_string(rows)},
                             {13, showList ? "Y" : "N"}});
}

std::string dropFile(Logon logon) {
  // Lines 1 to 52; those the door does not read hold "0".
  return numberedFile({{1, logon == Logon::kLocal ? "COM0:" : "COM1:"},
                       {2, "38400"},
                       {3, "8"},
                       {4, "1"},
                       {5, "38400"},
                       {10, "BENCH CALLER"},
                       {11, "Benchmark City"},
                       {15, "100"},
                       {20, "GR"}},
                      {}, 52, "0");
}

pid_t startProcess(const Start& start, const std::string& binary,
                   std::vector<std::string> env,
                   std::vector<std::string> args = {"callroll"}) {
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(start.dir.c_str()) != 0) ::_exit(127);
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(start.input >= 0 ? start.input : null, 0);
  ::dup2(start.output >= 0 ? start.output : null, 1);
  if (start.controllingTerminal) {
    ::setsid();
    ::ioctl(0, TIOCSCTTY, 0);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execve(binary.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace

double monotonicSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

namespace {

std::filesystem::path boardParent() {
  const char* parent = std::getenv("CALLROLL_BENCH_DIR");
  return parent ? parent : "/tmp";
}

}  // namespace

Board::Board(int rows, Logon logon, bool showList)
    : folder_("callroll-bench", boardParent()), dir_(folder_.path().string()) {
  // A local run without a showing writes a bulletin with one row, which is
  // then repeated, as if `rows` callers had come before.
  writeWholeFile(path("callroll.cfg"), configuration(rows, false));
  writeWholeFile(path("DOOR.SYS"), dropFile(Logon::kLocal));
  Ended seed =
      waitEnd(startProgram({dir_, {"CALLROLL_CONSOLE=/dev/null"}}), 60000);
  std::vector<std::string> lines =
      callroll::crLfLines(readWholeFile(path("LASTCALL.ANS")));
  auto separator = std::find_if(lines.begin(), lines.end(), [](auto& line) {
    return line.find('\xC7') != std::string::npos;
  });
  if (!seed.ended || separator == lines.end() || separator + 1 == lines.end()) {
    error_ = "the seed run wrote no bulletin";
    return;
  }
  lines.insert(separator + 1, rows - 1, *(separator + 1));
  // Kept on disk, not in memory: a process this one starts inherits its
  // resident size as the floor of its own peak (ru_maxrss).
  std::string previous;
  for (const std::string& line : lines) previous += line + "\r\n";
  writeWholeFile(path(kSeedAnsi), previous);
  std::filesystem::copy_file(path("LASTCALL.ASC"), path(kSeedPlain),
                             std::filesystem::copy_options::overwrite_existing);
  writeWholeFile(path("callroll.cfg"), configuration(rows, showList));
  writeWholeFile(path("DOOR.SYS"), dropFile(logon));
  restore();
}

void Board::restore() const {
  using std::filesystem::copy_options;
  std::filesystem::copy_file(path(kSeedAnsi), path("LASTCALL.ANS"),
                             copy_options::overwrite_existing);
  std::filesystem::copy_file(path(kSeedPlain), path("LASTCALL.ASC"),
                             copy_options::overwrite_existing);
}

void releaseFreeMemory() { ::malloc_trim(0); }

// CALLROLL_BENCH_DOOR names another build of the door to measure (an older
// one, for figures before and after a change).
const char* doorBinary() {
  const char* other = std::getenv("CALLROLL_BENCH_DOOR");
  return other && *other ? other : CALLROLL_BINARY;
}

pid_t startProgram(const Start& start) {
  std::vector<std::string> args = {"callroll"};
  args.insert(args.end(), start.args.begin(), start.args.end());
  return startProcess(start, doorBinary(),
                      callroll::doorEnvironment(start.extra), args);
}

pid_t startBaseline(const Start& start, const std::string& previous,
                    const std::vector<SizedFile>& files, bool durable) {
  std::vector<std::string> args = {"durable_floor",
                                   durable ? "durable" : "plain", previous};
  for (const SizedFile& file : files) {
    args.push_back(file.path);
    args.push_back(std::to_string(file.size));
  }
  return startProcess(start, CALLROLL_FLOOR_BINARY,
                      callroll::doorEnvironment(start.extra), args);
}

pid_t startTracedProgram(const Start& start, const std::string& countsFile) {
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) return -1;
  return startProcess(start, strace, callroll::doorEnvironment(start.extra),
                      {"strace", "-f", "-c", "-o", countsFile, doorBinary()});
}

long tracedCalls(const std::string& countsFile) {
  // The summary ends with a line of dashes and then the total line:
  // "100.00  seconds  usecs/call  calls  errors  total".
  std::vector<std::string> lines;
  std::istringstream text(readWholeFile(countsFile));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->find("total") == std::string::npos) continue;
    std::istringstream fields(*line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // percent, seconds, [usecs/call,] calls, [errors,] "total"
    if (words.size() < 4) return -1;
    return std::atol(words[words.size() >= 5 ? 3 : 2].c_str());
  }
  return -1;
}

pid_t startCat(const Start& start, const std::string& path) {
  return startProcess(start, "/bin/cat", callroll::doorEnvironment(start.extra),
                      {"cat", path});
}

Ended waitEnd(pid_t pid, int timeoutMs) {
  Ended out;
  if (pid <= 0) return out;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    struct pollfd pfd = {pidfd, POLLIN, 0};
    out.ended = ::poll(&pfd, 1, timeoutMs) > 0;
    ::close(pidfd);
  } else {
    // Without pidfd: look in short sleeps.
    for (int waited = 0; waited < timeoutMs && !out.ended; ++waited) {
      siginfo_t info = {};
      out.ended =
          ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid;
      if (!out.ended) ::poll(nullptr, 0, 1);
    }
  }
  out.endedAt = monotonicSeconds();
  if (!out.ended) ::kill(pid, SIGKILL);
  struct rusage usage = {};
  ::wait4(pid, &out.status, 0, &usage);
  out.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                   usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  out.maxRssKb = usage.ru_maxrss;
  out.voluntarySwitches = usage.ru_nvcsw;
  return out;
}

double processCpuSeconds(pid_t pid) {
  clockid_t clock;
  struct timespec ts;
  if (::clock_getcpuclockid(pid, &clock) != 0 ||
      ::clock_gettime(clock, &ts) != 0)
    return -1;
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    hangUp();
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  slave_ = ::ptsname(master_);
  keeper_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Pty::~Pty() {
  hangUp();
  releaseKeeper();
}

void Pty::send(std::string_view bytes) {
  if (master_ >= 0) (void)!::write(master_, bytes.data(), bytes.size());
}

void Pty::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Pty::releaseKeeper() {
  if (keeper_ >= 0) ::close(keeper_);
  keeper_ = -1;
}

void Pty::makeRaw() {
  struct termios mode;
  if (keeper_ >= 0 && ::tcgetattr(keeper_, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(keeper_, TCSANOW, &mode);
  }
}

bool Pty::read(std::string* into, int timeoutMs) {
  struct pollfd pfd = {master_, POLLIN, 0};
  if (master_ < 0) return false;
  if (::poll(&pfd, 1, timeoutMs) <= 0) return true;
  char buffer[65536];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  into->append(buffer, static_cast<size_t>(n));
  return true;
}

bool Pty::readUntil(std::string* into, std::string_view text, size_t from,
                    int timeoutMs) {
  double deadline = monotonicSeconds() + timeoutMs / 1000.0;
  for (;;) {
    if (into->find(text, from) != std::string::npos) return true;
    if (into->size() >= text.size())
      from = std::max(from, into->size() - text.size());
    double left = deadline - monotonicSeconds();
    if (left <= 0) return false;
    if (!read(into, static_cast<int>(left * 1000) + 1)) return false;
  }
}

bool waitForFileText(const std::string& path, std::string_view text,
                     int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (readWholeFile(path).find(text) != std::string::npos) return true;
    ::poll(nullptr, 0, 10);
  }
  return false;
}

}  // namespace callroll::bench
