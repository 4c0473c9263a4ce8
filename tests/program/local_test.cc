// The program on the board's own machine: a local log-on in a real terminal
// (a tmux pane), a local log-on without a keyboard, and the installation.
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/board_files.h"
#include "support/scratch_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/whole_file.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Waits for a screen state or a file are safety nets, not timing checks: the
// deadline only keeps a broken program from hanging the test run.
constexpr auto kDeadline = std::chrono::seconds(60);
// A run that is still going after this long is taken for a hang.
constexpr unsigned kRunAlarmSeconds = 120;

// Callers already in the list when the log-on under test comes: with the
// eight lines around the rows, the ANSI bulletin is long enough for the MORE
// prompt after its 29th line.
constexpr int kCallersBefore = 24;

const std::string kMorePrompt = "MORE;(S)top,  or Continue.. ";
const std::string kEndPrompt = "End of list,  Press ENTER/SPACE to Continue.. ";

struct ShellResult {
  int status = -1;
  std::string output;  // standard output only
};

// Runs `command` through /bin/sh and collects its standard output.
ShellResult shell(const std::string& command) {
  ShellResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = ::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

bool onPath(const std::string& program) {
  return shell("command -v " + program + " >/dev/null 2>&1").status == 0;
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Replaces the text of configuration line `number` (1-based), comment and
// all.
void setConfigLine(const std::string& path, int number,
                   const std::string& text) {
  std::string config = readWholeFile(path);
  size_t start = 0;
  for (int line = 1; line < number; ++line)
    start = config.find('\n', start) + 1;
  size_t end = config.find_first_of("\r\n", start);
  config.replace(start, end - start, text);
  writeWholeFile(path, config);
}

// Runs the program in `board` as a board starts it for a local log-on:
// standard input and output from the files given, no UTF-8 locale. A run that
// hangs is ended by its alarm.
int runDoor(const std::string& board, const std::string& input,
            const std::string& output,
            const std::vector<std::string>& environment = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(board.c_str()) != 0) ::_exit(127);
    int in = ::open(input.c_str(), O_RDONLY);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    for (const char* name :
         {"LC_ALL", "LC_CTYPE", "COMSPEC", "CALLROLL_CONSOLE", "CALLROLL_COM1",
          "CALLROLL_IOPORTS"})
      ::unsetenv(name);
    ::setenv("LANG", "C", 1);
    for (const std::string& entry : environment)
      ::putenv(const_cast<char*>(entry.c_str()));
    ::alarm(kRunAlarmSeconds);  // kept across exec
    ::execl(CALLROLL_BINARY, "callroll", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A scratch copy of the sample board whose list already holds
// kCallersBefore callers, set to show the list at the next log-on.
class LocalBoard {
 public:
  LocalBoard() : board_(dir_ / "board") {
    callroll::copySampleBoard(board_);
    setConfigLine(config(), 6, "40");  // callers kept
    setConfigLine(config(), 13, "N");  // list not shown while filling
    for (int i = 0; i < kCallersBefore; ++i)
      runDoor(board_, "/dev/null", "/dev/null");
    setConfigLine(config(), 13, "Y");
  }
  const std::string& path() const { return board_; }
  std::string operator/(const std::string& name) const {
    return board_ + "/" + name;
  }
  const ScratchFolder& scratch() const { return dir_; }

 private:
  std::string config() const { return board_ + "/callroll.cfg"; }
  ScratchFolder dir_;
  std::string board_;
};

TEST(LocalLogOnTest, WithNoKeyboardInputTheListRunsToItsEndByItself) {
  LocalBoard board;
  std::string screen = board.scratch() / "screen";
  int status = runDoor(board.path(), "/dev/null", "/dev/null",
                       {"CALLROLL_CONSOLE=" + screen});
  ASSERT_TRUE(WIFEXITED(status)) << "the run did not end by itself";
  std::string shown = readWholeFile(screen);
  size_t more = shown.find(kMorePrompt);
  ASSERT_NE(more, std::string::npos) << shown;
  size_t end = shown.find(kEndPrompt, more);
  ASSERT_NE(end, std::string::npos) << shown;
  // The rest of the list, the box's bottom corner included, between the two.
  EXPECT_NE(shown.find('\xC8', more), std::string::npos);
  EXPECT_LT(shown.find('\xC8', more), end);
  EXPECT_NE(readWholeFile(board / "LASTCALL.ANS")
                .find("These are the last 25 Callers"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
}

// A tmux server of the test's own, on a private socket in `folder` (tmux
// leaves its socket behind), killed at the end.
class Tmux {
 public:
  explicit Tmux(const std::string& folder)
      : base_("LC_ALL=C.UTF-8 tmux -u -S " +
              shellQuoted(folder + "/tmux.sock") + " -f /dev/null ") {}
  ~Tmux() { shell(base_ + "kill-server >/dev/null 2>&1"); }

  bool start(const std::string& command, int width, int height) {
    return shell(base_ + "new-session -d -s door -x " + std::to_string(width) +
                 " -y " + std::to_string(height) + " " + shellQuoted(command))
               .status == 0;
  }
  std::string screen() {
    return shell(base_ + "capture-pane -p -t door").output;
  }
  std::string paneTty() {
    std::string tty =
        shell(base_ + "display-message -p -t door '#{pane_tty}'").output;
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
  }
  void sendKey(const std::string& key) {
    shell(base_ + "send-keys -t door " + key);
  }

  // The pane's screen once `wanted` holds for it, or the last screen seen
  // when the deadline passed first.
  std::string waitForScreen(
      const std::function<bool(const std::string&)>& wanted) {
    auto deadline = steady_clock::now() + kDeadline;
    std::string seen = screen();
    while (!wanted(seen) && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = screen();
    }
    return seen;
  }

 private:
  std::string base_;
};

bool waitForFile(const std::string& path) {
  auto deadline = steady_clock::now() + kDeadline;
  while (!fs::exists(path) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(path);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TerminalTest, ALocalLogOnShowsTheBoxPagesOnAKeyAndGivesTheTerminalBack) {
  if (!onPath("tmux")) GTEST_SKIP() << "tmux is not installed";
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale";
  ::freelocale(utf8);

  LocalBoard board;
  // The pane's shell notes the terminal's mode before and after the run.
  std::string script = board / "session.sh";
  writeWholeFile(
      script,
      "cd " + shellQuoted(board.path()) +
          " || exit 1\n"
          "unset COMSPEC CALLROLL_CONSOLE CALLROLL_COM1 CALLROLL_IOPORTS\n"
          "stty -g > stty.before\n"
          "LC_ALL=C.UTF-8 " +
          shellQuoted(CALLROLL_BINARY) +
          "\n"
          "stty -g > stty.after.part && mv stty.after.part stty.after\n");
  Tmux tmux(board.scratch().path());
  ASSERT_TRUE(tmux.start("sh " + shellQuoted(script), 100, 50));

  std::string screen = tmux.waitForScreen([](const std::string& s) {
    return has(s, "MORE;(S)top,  or Continue..");
  });
  ASSERT_TRUE(has(screen, "MORE;(S)top,  or Continue..")) << screen;
  EXPECT_TRUE(has(screen, "╔═══")) << screen;
  EXPECT_TRUE(has(screen, "║ CallerName")) << screen;
  EXPECT_TRUE(has(screen, "These are the last 25 Callers")) << screen;
  EXPECT_FALSE(has(screen, "End of list")) << screen;

  // While the door waits for the key, its keyboard is raw and silent.
  std::string mode = shell("stty -a < " + shellQuoted(tmux.paneTty())).output;
  EXPECT_TRUE(has(mode, "-icanon")) << mode;
  EXPECT_TRUE(has(mode, "-echo ")) << mode;

  tmux.sendKey("Space");
  screen = tmux.waitForScreen(
      [](const std::string& s) { return has(s, "End of list"); });
  ASSERT_TRUE(has(screen, kEndPrompt.substr(0, kEndPrompt.size() - 1)))
      << screen;
  EXPECT_TRUE(has(screen, "╚═══")) << screen;
  EXPECT_FALSE(has(screen, "MORE;(S)top")) << screen;

  tmux.sendKey("Enter");
  ASSERT_TRUE(waitForFile(board / "stty.after")) << tmux.screen();
  EXPECT_EQ(readWholeFile(board / "stty.after"),
            readWholeFile(board / "stty.before"));
  EXPECT_NE(readWholeFile(board / "LASTCALL.ASC")
                .find("These are the last 25 Callers"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
}

TEST(InstallTest, InstallPutsTheProgramManualPageAndSampleBoardInPlace) {
  if (!onPath("cmake")) GTEST_SKIP() << "cmake is not on the path";
  ScratchFolder dest;
  std::string build = fs::path(CALLROLL_BINARY).parent_path();
  ShellResult install =
      shell("DESTDIR=" + shellQuoted(dest.path()) + " cmake --install " +
            shellQuoted(build) + " --prefix /usr/local 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;

  std::string prefix = dest / "usr/local";
  EXPECT_EQ(::access((prefix + "/bin/callroll").c_str(), X_OK), 0);
  // The page is installed compressed, as the one the build set the
  // project's version on.
  std::string page = prefix + "/share/man/man1/callroll.1.gz";
  ShellResult unpacked = shell("gzip -dc " + shellQuoted(page));
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  std::string written = readWholeFile(build + "/callroll.1");
  EXPECT_EQ(unpacked.output, written);
  EXPECT_TRUE(has(written, "\n.TH CALLROLL 1 \"2026\" \"CALLROLL " +
                               std::string(CALLROLL_VERSION) + "\""))
      << written.substr(0, 300);
  std::string docs = prefix + "/share/doc/callroll";
  for (const char* file : {"README.md", "copyright", "changelog.gz",
                           "examples/callroll.cfg", "examples/DOOR.SYS"})
    EXPECT_TRUE(fs::is_regular_file(docs + "/" + file)) << file;

  if (!onPath("man")) GTEST_SKIP() << "man is not installed";
  // The page renders without a warning both for a plain ASCII terminal and
  // for a UTF-8 one.
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::string warnings = dest / "man.warnings";
    ShellResult man =
        shell(std::string("LC_ALL=") + locale + " LANG=" + locale +
              " MANWIDTH=80 man --warnings -P cat -l " + shellQuoted(page) +
              " 2>" + shellQuoted(warnings));
    ASSERT_EQ(man.status, 0) << readWholeFile(warnings);
    EXPECT_TRUE(has(man.output, "CALLROLL(1)")) << man.output;
    for (const char* section :
         {"CONFIGURATION FILE", "DROP FILE", "FILES", "ENVIRONMENT",
          "MULTINODE", "DIAGNOSTICS", "EXIT STATUS", "EXAMPLES"})
      EXPECT_TRUE(has(man.output, std::string("\n") + section + "\n"))
          << section;
    EXPECT_EQ(readWholeFile(warnings), "");
  }
}

}  // namespace
}  // namespace callroll
