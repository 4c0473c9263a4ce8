#include "platform/posix/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/env_map.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// The console writing into a scratch file.
class ConsoleToFile {
 public:
  explicit ConsoleToFile(bool utf8, int keyboard = -1) {
    fd_ = ::open((dir_ / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ConsoleSetup setup;
    setup.output = fd_;
    setup.ownsOutput = true;
    setup.keyboard = keyboard;
    setup.utf8 = utf8;
    console_ = std::make_unique<PosixConsole>(setup);
  }
  PosixConsole& console() { return *console_; }
  std::string screen() const { return readWholeFile(dir_ / "screen"); }

 private:
  ScratchFolder dir_;
  int fd_;
  std::unique_ptr<PosixConsole> console_;
};

// A keyboard whose keys are the bytes given, then the end of input.
class PipeKeyboard {
 public:
  explicit PipeKeyboard(const std::string& typed, bool endInput = true) {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    if (::write(fds_[1], typed.data(), typed.size()) !=
        static_cast<ssize_t>(typed.size()))
      throw std::runtime_error("pipe write");
    if (endInput) closeWriteEnd();
  }
  ~PipeKeyboard() {
    ::close(fds_[0]);
    closeWriteEnd();
  }
  int fd() const { return fds_[0]; }
  void closeWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Moves descriptor `target` (0 or 1) onto `replacement` for the test's time.
class ScopedRedirect {
 public:
  ScopedRedirect(int target, int replacement)
      : target_(target), saved_(::dup(target)) {
    ::dup2(replacement, target);
  }
  ~ScopedRedirect() {
    ::dup2(saved_, target_);
    ::close(saved_);
  }

 private:
  int target_;
  int saved_;
};

std::string iconvFromCp437(unsigned char byte) {
  iconv_t cd = ::iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in = static_cast<char>(byte);
  char out[8];
  char* inPtr = &in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  return std::string(out, outPtr);
}

TEST(Cp437Test, EveryUpperByteBecomesTheGlyphCodePage437Shows) {
  if (iconvFromCp437(0xC9).empty()) GTEST_SKIP() << "no IBM437 converter";
  for (int byte = 128; byte < 256; ++byte) {
    std::string expected = iconvFromCp437(static_cast<unsigned char>(byte));
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(byte))), expected)
        << "byte " << byte;
  }
}

TEST(Cp437Test, BoxLinesAndLettersHaveTheirExactBytes) {
  struct Case {
    unsigned char byte;
    std::string utf8;
  } cases[] = {
      {0xC9, "\xE2\x95\x94"},  // ╔
      {0xCD, "\xE2\x95\x90"},  // ═
      {0xBB, "\xE2\x95\x97"},  // ╗
      {0xBA, "\xE2\x95\x91"},  // ║
      {0xC8, "\xE2\x95\x9A"},  // ╚
      {0xBC, "\xE2\x95\x9D"},  // ╝
      {0xC4, "\xE2\x94\x80"},  // ─
      {0xB0, "\xE2\x96\x91"},  // ░
      {0xDB, "\xE2\x96\x88"},  // █
      {0x80, "\xC3\x87"},      // Ç
      {0x82, "\xC3\xA9"},      // é
      {0x9E, "\xE2\x82\xA7"},  // ₧
      {0xE1, "\xC3\x9F"},      // ß
      {0xFE, "\xE2\x96\xA0"},  // ■
      {0xFF, "\xC2\xA0"},      // no-break space
      {24, "\xE2\x86\x91"},    // ↑, the MORE prompt's eraser
      {30, "\xE2\x96\xB2"},    // ▲
  };
  for (const Case& c : cases)
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8)
        << "byte " << int(c.byte);
}

TEST(Cp437Test, BytesBelow128OtherThanTheTwoArrowsPassUnchanged) {
  std::string lower;
  for (int byte = 0; byte < 128; ++byte)
    if (byte != 24 && byte != 30) lower.push_back(static_cast<char>(byte));
  EXPECT_EQ(cp437ToUtf8(lower), lower);
}

TEST(LocaleTest, TheFirstSetLocaleVariableDecidesUtf8) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool utf8;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, true},
      {{{"LANG", "C.utf8"}}, true},
      {{{"LC_CTYPE", "de_DE.Utf-8"}, {"LANG", "C"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LANG", "en_US.ISO-8859-1"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.vars) shown += name + "=" + value + " ";
    EXPECT_EQ(localeIsUtf8(envOf(c.vars)), c.utf8) << shown;
  }
}

TEST(PosixConsoleTest, WritesCodePage437AsUtf8OnAUtf8Screen) {
  ConsoleToFile utf8(true);
  ASSERT_TRUE(utf8.console().write("\xC9\xCD\xBB\r\n\x1b[1;37m\xBA").ok());
  EXPECT_EQ(utf8.screen(),
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n\x1b[1;37m\xE2\x95\x91");

  ConsoleToFile raw(false);
  ASSERT_TRUE(raw.console().write("\xC9\xCD\xBB\r\n\x18\x1e").ok());
  EXPECT_EQ(raw.screen(), "\xC9\xCD\xBB\r\n\x18\x1e");
}

TEST(PosixConsoleTest, ClearWindowAndBeepAreTerminalSequences) {
  ConsoleToFile out(true);
  ASSERT_TRUE(out.console().clear().ok());
  ASSERT_TRUE(out.console().resetWindow().ok());
  ASSERT_TRUE(out.console().beep().ok());
  EXPECT_EQ(out.screen(), "\x1b[2J\x1b[H\x1b[r\a");
}

TEST(PosixConsoleTest, TheConChannelWritesToTheSameScreen) {
  ConsoleToFile out(true);
  PosixConsole& console = out.console();
  EXPECT_EQ(console.channelWrite("x").code(), fail::kBadFileNumber);
  ASSERT_TRUE(console.openChannel().ok());
  EXPECT_TRUE(console.channelOpen());
  EXPECT_EQ(console.openChannel().code(), fail::kFileAlreadyOpen);
  ASSERT_TRUE(console.write("a").ok());
  ASSERT_TRUE(console.channelWrite("\x1b[2J\xCD").ok());
  ASSERT_TRUE(console.closeChannel().ok());
  ASSERT_TRUE(console.closeChannel().ok());
  EXPECT_FALSE(console.channelOpen());
  EXPECT_EQ(out.screen(), "a\x1b[2J\xE2\x95\x90");
}

TEST(PosixConsoleTest, KeysComeOneAtATimeAndEscapeSequencesAsOneExtendedKey) {
  PipeKeyboard keyboard(std::string("s\r\x1b[A\x1bOP\x1b[11~\x1bx\x03"));
  ConsoleToFile out(false, keyboard.fd());
  std::vector<std::string> keys;
  std::string key;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(out.console().waitKey(-1, &key));
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "s", "\r", std::string("\0A", 2), std::string("\0P", 2),
                      std::string("\0~", 2), "\x1b", "x", "\x03"}));
}

TEST(PosixConsoleTest, AtTheEndOfInputEveryWaitAnswersEnterAtOnce) {
  PipeKeyboard keyboard("\x1b");
  ConsoleToFile out(false, keyboard.fd());
  std::string key;
  ASSERT_TRUE(out.console().waitKey(-1, &key));
  EXPECT_EQ(key, "\x1b");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(out.console().waitKey(-1, &key));
    EXPECT_EQ(key, "\r");
  }
  ConsoleToFile noKeyboard(false);
  ASSERT_TRUE(noKeyboard.console().waitKey(-1, &key));
  EXPECT_EQ(key, "\r");
}

TEST(PosixConsoleTest, AWaitWithNoKeyPressedEndsWithoutAKey) {
  PipeKeyboard keyboard("", false);
  ConsoleToFile out(false, keyboard.fd());
  std::string key = "stale";
  EXPECT_FALSE(out.console().waitKey(0, &key));
  EXPECT_FALSE(out.console().waitKey(10, &key));
  EXPECT_EQ(key, "");
}

TEST(PosixConsoleTest, CallrollConsoleNamesTheScreen) {
  ScratchFolder dir;
  writeWholeFile(dir / "screen", "earlier\r\n");
  auto console = makePosixConsole(
      envOf({{"CALLROLL_CONSOLE", dir / "screen"}, {"LANG", "en_US.UTF-8"}}));
  ASSERT_TRUE(console->write("\xC9").ok());
  ASSERT_TRUE(console->clear().ok());
  EXPECT_EQ(readWholeFile(dir / "screen"),
            "earlier\r\n\xE2\x95\x94\x1b[2J\x1b[H");
}

TEST(PosixConsoleTest, UnderANonUtf8LocaleEveryBytePassesUnchanged) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte)
    every.push_back(static_cast<char>(byte));
  for (auto vars :
       {std::map<std::string, std::string>{{"LANG", "en_US.ISO-8859-1"}},
        std::map<std::string, std::string>{{"LC_ALL", "C"},
                                           {"LANG", "C.UTF-8"}},
        std::map<std::string, std::string>{}}) {
    ScratchFolder dir;
    vars["CALLROLL_CONSOLE"] = dir / "screen";
    auto console = makePosixConsole(envOf(vars));
    ASSERT_TRUE(console->write(every).ok());
    ASSERT_TRUE(console->openChannel().ok());
    ASSERT_TRUE(console->channelWrite(every).ok());
    EXPECT_EQ(readWholeFile(dir / "screen"), every + every);
  }
}

TEST(PosixConsoleTest, AStdioLineKeepsTheConsoleOffStandardInputAndOutput) {
  ScratchFolder dir;
  int stdoutFile = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT, 0666);
  PipeKeyboard callerKeys("x");
  {
    ScopedRedirect out(STDOUT_FILENO, stdoutFile);
    ScopedRedirect in(STDIN_FILENO, callerKeys.fd());
    for (auto vars :
         {std::map<std::string, std::string>{{"CALLROLL_COM2", "stdio"}},
          std::map<std::string, std::string>{
              {"CALLROLL_COM1", "stdio"},
              {"CALLROLL_CONSOLE", dir / "screen"}}}) {
      auto console = makePosixConsole(envOf(vars));
      ASSERT_TRUE(console->write("box").ok());
      std::string key;
      ASSERT_TRUE(console->waitKey(-1, &key));
      EXPECT_EQ(key, "\r");
    }
  }
  ::close(stdoutFile);
  EXPECT_EQ(readWholeFile(dir / "stdout"), "");
  EXPECT_EQ(readWholeFile(dir / "screen"), "box");
  char left;
  EXPECT_EQ(::read(callerKeys.fd(), &left, 1), 1);  // the caller's key stays
  EXPECT_EQ(left, 'x');
}

TEST(PosixConsoleTest, WithoutACallrollConsoleTheScreenIsStandardOutput) {
  ScratchFolder dir;
  int stdoutFile = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT, 0666);
  PipeKeyboard keys("k");
  {
    ScopedRedirect out(STDOUT_FILENO, stdoutFile);
    ScopedRedirect in(STDIN_FILENO, keys.fd());
    auto console = makePosixConsole(envOf({{"LANG", "C"}}));
    ASSERT_TRUE(console->write("\xC9").ok());
    std::string key;
    ASSERT_TRUE(console->waitKey(-1, &key));
    EXPECT_EQ(key, "k");
  }
  ::close(stdoutFile);
  EXPECT_EQ(readWholeFile(dir / "stdout"), "\xC9");
}

TEST(PosixConsoleTest, AScreenWhoseReaderHasLeftDropsTheOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ConsoleSetup setup;
  setup.output = fds[1];
  setup.ownsOutput = true;
  {
    PosixConsole console(setup);
    EXPECT_TRUE(console.write("box").ok());
    EXPECT_TRUE(console.clear().ok());
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PosixConsoleTest, AScreenThatCannotBeWrittenIsDroppedAndNeverFails) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto console = makePosixConsole(envOf({{"CALLROLL_CONSOLE", "/dev/full"}}));
  EXPECT_TRUE(console->clear().ok());
  EXPECT_TRUE(console->write("box").ok());
  ASSERT_TRUE(console->openChannel().ok());
  EXPECT_TRUE(console->channelWrite("list").ok());
}

TEST(PosixConsoleTest, AToneOnAMachineWithoutASpeakerIsSilentAndSucceeds) {
  ConsoleToFile out(true);
  EXPECT_TRUE(out.console().tone(3000, 0.5).ok());
  EXPECT_TRUE(out.console().tone(0, 0).ok());
  EXPECT_EQ(out.screen(), "");
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

TEST(PosixConsoleReportTest, OnlyAFileApartFromTheScreenAndTheLineTakesThem) {
  ScratchFolder scratch;
  const std::string logPath = (scratch.path() / "board.log").string();
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT, 0600);
  const int sameLog = ::open(logPath.c_str(), O_WRONLY);
  const int screen = ::open((scratch.path() / "screen").string().c_str(),
                            O_WRONLY | O_CREAT, 0600);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int closed = ::dup(log);
  ::close(closed);
  struct Case {
    const char* name;
    int fd;
    int screen;
    std::map<std::string, std::string> env;
    bool apart;
  };
  const Case cases[] = {
      {"a log of its own", log, screen, {}, true},
      {"a log and no screen", log, -1, {}, true},
      {"the screen's file", sameLog, log, {}, false},
      {"the caller's socket",
       sockets[0],
       screen,
       {{"CALLROLL_COM2", "socket:" + std::to_string(sockets[0])}},
       false},
      {"a socket that is not the line",
       sockets[1],
       screen,
       {{"CALLROLL_COM2", "socket:" + std::to_string(sockets[0])}},
       true},
      {"a device a port names",
       log,
       screen,
       {{"CALLROLL_COM4", logPath}},
       false},
      {"standard input of a stdio line",
       0,
       -1,
       {{"CALLROLL_COM1", "stdio"}},
       false},
      {"a closed descriptor", closed, screen, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reportsApart(c.fd, c.screen, envOf(c.env)), c.apart) << c.name;
  for (int fd : {log, sameLog, screen, sockets[0], sockets[1]}) ::close(fd);
}

TEST(PosixConsoleReportTest, AReportGoesToItsDescriptorAndNotToTheScreen) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
  ConsoleSetup setup;
  setup.report = pipe[1];
  setup.ownsReport = true;
  {
    PosixConsole console(setup);
    console.report("line one\nline two\n");
  }
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, std::max<ssize_t>(
                                    0, ::read(pipe[0], buffer, sizeof buffer))),
            "line one\nline two\n");
  // The console closed its end: nothing more comes.
  EXPECT_EQ(::read(pipe[0], buffer, sizeof buffer), 0);
  ::close(pipe[0]);
}

}  // namespace
}  // namespace callroll
