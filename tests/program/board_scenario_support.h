// Playing a board's part for the door, the way each board's door setup
// describes it: the node's drop file written where and as that board writes
// it, the door started with the command line its recipe in docs/boards.md
// gives, and the caller on the line the board hands over (a pseudo-terminal
// on standard input and output, or an inherited socket). What the caller reads
// is compared byte for byte with what the door sends a colour caller.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program/board_recipes.h"
#include "support/bulletin_shape.h"
#include "support/clock.h"
#include "support/posix/program.h"
#include "support/shown_stream.h"

namespace callroll {

// Callers in the bulletins before the scenario's caller: with the new one on
// top the ANSI bulletin is long enough for two MORE prompts.
inline constexpr int kEarlierCallers = 44;
// A guard against a door that never ends, not a timing.
inline constexpr int kScenarioDeadlineMs = 20000;

// A board's folders: the door folder with callroll.cfg, the bulletins in a
// folder of their own, and the node folders the board writes drop files to.
class ScenarioBoard {
 public:
  ScenarioBoard() {
    fs::create_directories(doorFolder());
    fs::create_directories(bulletinFolder());
    writeWholeFile(
        doorFolder() / "callroll.cfg",
        sampleConfiguration({{2, "DOOR.SYS"},
                             {3, (bulletinFolder() / "LASTCALL.ASC").string()},
                             {4, (bulletinFolder() / "LASTCALL.ANS").string()},
                             {6, "60"}}));
    earlier = callerNames("EARLIER CALLER ", kEarlierCallers);
    writeWholeFile(ansiPath(), bulletinListing(BulletinPass::kAnsi, earlier));
    writeWholeFile(plainPath(), bulletinListing(BulletinPass::kPlain, earlier));
  }

  fs::path root() const { return scratch.path(); }
  fs::path doorFolder() const { return root() / "doors" / "callroll"; }
  fs::path bulletinFolder() const { return root() / "text"; }
  fs::path ansiPath() const { return bulletinFolder() / "LASTCALL.ANS"; }
  fs::path plainPath() const { return bulletinFolder() / "LASTCALL.ASC"; }
  fs::path configPath() const { return doorFolder() / "callroll.cfg"; }

  // Writes a drop file of the sample board's layout for `caller` on `node`,
  // with line 1 as given and LF or CR LF line ends.
  void writeDropFile(const fs::path& path, const std::string& lineOne,
                     const std::string& caller, int node, bool lfOnly) {
    writeLines(path,
               textLines(sampleDropFile({{1, lineOne},
                                         {4, std::to_string(node)},
                                         {10, caller},
                                         {20, "GR"}})),
               lfOnly);
  }

  // Writes the caller's file of `kind` (BoardRecipe::kind) at `path` for a
  // colour caller `caller` on `node`, a DOOR32.SYS on descriptor `handle`.
  void writeCallerFile(const fs::path& path, const std::string& kind,
                       const std::string& lineOne, const std::string& caller,
                       int node, bool lfOnly, int handle) {
    const std::string first = caller.substr(0, caller.find(' '));
    const std::string last = caller.find(' ') == std::string::npos
                                 ? ""
                                 : caller.substr(caller.find(' ') + 1);
    if (kind == "DOOR32.SYS") {
      writeLines(path,
                 {"2", std::to_string(handle), "38400", "Test Board 1.0", "1",
                  "REAL NAME", caller, "100", "60", "1", std::to_string(node)},
                 lfOnly);
    } else if (kind == "DORINFO1.DEF") {
      writeLines(path,
                 {"Test Board", "SYSOP", "NAME", lineOne, "38400 BAUD,N,8,1",
                  "0", first, last, "Springfield", "1", "100", "60", "-1"},
                 lfOnly);
    } else if (kind == "CHAIN.TXT") {
      std::vector<std::string> lines(31, "0");
      lines[1] = caller;
      lines[2] = "REAL NAME";
      lines[10] = "100";
      lines[13] = "1";
      lines[20] = "38400";
      lines[21] = "1";
      lines[30] = "8N1";
      writeLines(path, lines, lfOnly);
    } else if (kind == "folder") {
      // An older caller's file of another kind stays in the node's folder.
      writeCallerFile(path / "Chain.Txt", "CHAIN.TXT", "", "OLDER CALLER", node,
                      lfOnly, handle);
      fs::last_write_time(path / "Chain.Txt", fs::file_time_type::clock::now() -
                                                  std::chrono::hours(1));
      writeDropFile(path / "Door.Sys", lineOne, caller, node, lfOnly);
    } else {
      writeDropFile(path, lineOne, caller, node, lfOnly);
    }
  }

  // The ANSI bulletin holds `caller` on top of the earlier callers and both
  // bulletins are whole; the plain one lists the same callers, also when the
  // list was stopped or the caller hung up in pass Ansi.
  void expectRecorded(const std::string& caller) const {
    Shape ansi = shapeOf(readWholeFile(ansiPath()), BulletinPass::kAnsi);
    ASSERT_TRUE(ansi.complete) << ansi.fault;
    std::vector<std::string> want = {caller};
    want.insert(want.end(), earlier.begin(), earlier.end());
    EXPECT_EQ(firstDifference(ansi.names(), want), "");
    Shape plain = shapeOf(readWholeFile(plainPath()), BulletinPass::kPlain);
    ASSERT_TRUE(plain.complete) << plain.fault;
    EXPECT_EQ(plain.bodies, ansi.bodies);
    EXPECT_FALSE(fs::exists(doorFolder() / "Callroll.Err"))
        << readWholeFile(doorFolder() / "Callroll.Err");
  }

  std::vector<std::string> earlier;

 private:
  static void writeLines(const fs::path& path,
                         const std::vector<std::string>& lines, bool lfOnly) {
    fs::create_directories(path.parent_path());
    std::string text;
    for (const std::string& line : lines)
      text += line + (lfOnly ? "\n" : "\r\n");
    writeWholeFile(path, text);
  }

  Scratch scratch{"callroll-board"};
};

// How the door was started and how its run ended.
struct DoorProcess {
  pid_t pid = -1;
  int status = 0;
  bool ended = false;

  // Looks whether the door has ended, without waiting.
  bool poll() {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  }
  // Waits for the door to end, at most until `deadline`; kills it then.
  void finishBy(long long deadline) {
    while (!poll() && nowMs() < deadline) ::poll(nullptr, 0, 2);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
};

// The program's name and `arguments`, and the environment of a run that sees
// only what the test gives it with its local screen going to `console`,
// ready for execve in a forked child.
class DoorCommand {
 public:
  DoorCommand(const std::vector<std::string>& arguments,
              const fs::path& console)
      : args_{"callroll"},
        env_(doorEnvironment({"CALLROLL_CONSOLE=" + console.string()})) {
    args_.insert(args_.end(), arguments.begin(), arguments.end());
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  // In the child: becomes the program, guarded against hanging.
  [[noreturn]] void exec() {
    ::alarm(kHangGuardSeconds);
    ::execve(CALLROLL_BINARY, argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts the door in `folder` with `arguments` (after the program's name),
// as a board starts a native door: its own session, standard input and
// output `stdioFd` (the caller's terminal, made the controlling one when it
// is a terminal) or /dev/null, descriptor `inherited` kept open as
// `inheritedAs` when given, the local screen to `consoleFile`.
inline DoorProcess startDoor(const fs::path& folder,
                             const std::vector<std::string>& arguments,
                             const fs::path& consoleFile, int stdioFd = -1,
                             int inherited = -1, int inheritedAs = -1) {
  DoorCommand command(arguments, consoleFile);
  std::string dir = folder.string();
  DoorProcess door;
  door.pid = ::fork();
  if (door.pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    int io = stdioFd >= 0 ? stdioFd : null;
    if (::dup2(io, 0) < 0 || ::dup2(io, 1) < 0) _exit(127);
    if (stdioFd >= 0 && ::isatty(0)) ::ioctl(0, TIOCSCTTY, 0);
    if (inherited >= 0) {
      if (::dup2(inherited, inheritedAs) < 0) _exit(127);
      ::fcntl(inheritedAs, F_SETFD, 0);
    }
    command.exec();
  }
  return door;
}

// The caller's side of a line: a descriptor the test reads the door's bytes
// from and sends keys to. `answer` is called at every MORE or end prompt
// with the prompt and its number (from 1, the end prompt counting on); it
// may send a key or hang up. Reading stops when the line goes down or the
// door has ended and nothing more comes; `filter` turns what was read into
// what the caller's terminal shows (a telnet client takes out its protocol).
struct CallerSide {
  int fd = -1;
  std::function<std::string(std::string_view)> filter =
      [](std::string_view bytes) { return std::string(bytes); };
  std::string shown;

  void send(std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void talk(DoorProcess& door,
            const std::function<void(std::string_view, int)>& answer) {
    const long long deadline = nowMs() + kScenarioDeadlineMs;
    size_t searched = 0;
    int prompts = 0;
    while (fd >= 0 && nowMs() < deadline) {
      struct pollfd pfd = {fd, POLLIN, 0};
      bool ready = ::poll(&pfd, 1, 20) > 0;
      if (ready) {
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;  // the line is down
        shown += filter(std::string_view(buffer, static_cast<size_t>(n)));
        for (;;) {
          size_t more = shown.find(kMorePrompt, searched);
          size_t end = shown.find(kEndPrompt, searched);
          if (more == std::string::npos && end == std::string::npos) break;
          std::string_view prompt = more < end ? kMorePrompt : kEndPrompt;
          searched = std::min(more, end) + prompt.size();
          answer(prompt, ++prompts);
          if (fd < 0) return;
        }
      } else if (door.poll()) {
        return;
      }
    }
  }
};

// A scenario's board and door: the node's files written and the arguments
// filled in as the board does it, then the conversation with the caller.
class BoardScenario : public ::testing::Test {
 protected:
  using Answer = std::function<void(CallerSide&, std::string_view, int)>;

  // Writes `recipe`'s drop file for `caller` on `node`, and a DOOR32.SYS of
  // comm type 2 on descriptor `socket` beside it when `socket` is given;
  // fills in `arguments` and sets the folder the board starts the door in.
  std::vector<std::string> prepare(const BoardRecipe& recipe,
                                   const std::vector<std::string>& arguments,
                                   const std::string& caller, int node,
                                   int socket = -1) {
    std::map<std::string, std::string> values = {{"node", std::to_string(node)},
                                                 {"hexnode", hexNode(node)}};
    fs::path drop = board.root() / filledIn(recipe.dropFile, values);
    const std::string kind = recipe.kind;
    // A board that hands the terminal over writes standard output's
    // descriptor as the handle.
    board.writeCallerFile(drop, kind, recipe.lineOne, caller, node,
                          recipe.lfOnly, socket >= 0 ? socket : 1);
    values["drop"] = drop.string();
    values["config"] = board.configPath().string();
    if (socket >= 0 && kind == "DOOR32.SYS") {
      values["door32"] = drop.string();
      values["socket"] = std::to_string(socket);
    } else if (socket >= 0) {
      fs::path door32 =
          (kind == "folder" ? drop : drop.parent_path()) / "door32.sys";
      writeWholeFile(
          door32,
          crLfFile({"2", std::to_string(socket), "38400", "Test Board 1.0", "1",
                    caller, caller, "100", "60", "1", std::to_string(node)}));
      values["door32"] = door32.string();
      values["socket"] = std::to_string(socket);
    }
    start = board.doorFolder();
    if (*recipe.startFolder) {
      start = board.root() / recipe.startFolder;
      fs::create_directories(start);
    }
    std::vector<std::string> filled;
    for (const std::string& a : arguments)
      filled.push_back(filledIn(a, values));
    return filled;
  }

  // Talks with the started door through `side` until the line goes down or
  // the door ends, then waits for its end; returns what the caller saw.
  std::string converse(CallerSide& side, const Answer& answer) {
    side.talk(door, [&](std::string_view prompt, int number) {
      answer(side, prompt, number);
      if (side.fd < 0) hungUpAt = nowMs();
    });
    door.finishBy(nowMs() + kScenarioDeadlineMs);
    endedAt = nowMs();
    side.hangUp();
    EXPECT_TRUE(WIFEXITED(door.status)) << "status " << door.status;
    return side.shown;
  }

  fs::path console() const { return board.doorFolder() / "console.out"; }

  ScenarioBoard board;
  fs::path start;
  DoorProcess door;
  long long hungUpAt = 0;  // when the caller hung up, if it did
  long long endedAt = 0;   // when the door was seen to have ended
};

}  // namespace callroll
