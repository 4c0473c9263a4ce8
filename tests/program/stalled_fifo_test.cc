// Runs of the door whose plain bulletin, and perhaps its error log too, is a
// FIFO that a reader holds open but no longer reads: the write waits where a
// termination signal ends it, so the board can always end the run.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "run/reliability_support.h"

namespace callroll {
namespace {

using Clock = std::chrono::steady_clock;
// Generous bounds, far above what an idle machine takes: to the new ANSI
// bulletin, and from the signal to the end of the run.
constexpr auto kToTheAnsiBulletin = std::chrono::seconds(30);
constexpr auto kFromTheSignalToTheEnd = std::chrono::seconds(20);

// A FIFO at `path` whose reader never reads, filled to the brim so that
// the next write waits. Closes both ends when it goes.
class FullFifo {
 public:
  explicit FullFifo(const fs::path& path) {
    fs::remove(path);
    if (::mkfifo(path.c_str(), 0666) != 0) return;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || writer_ < 0) return;
    std::string chunk(4096, 'x');
    while (::write(writer_, chunk.data(), chunk.size()) > 0) {
    }
    full_ = errno == EAGAIN;
  }
  ~FullFifo() {
    if (reader_ >= 0) ::close(reader_);
    if (writer_ >= 0) ::close(writer_);
  }
  bool full() const { return full_; }

 private:
  int reader_ = -1;
  int writer_ = -1;
  bool full_ = false;
};

struct StalledCase {
  const char* name;
  bool errorLogStalled;  // Callroll.Err is a full FIFO too
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

class StalledFifoTest : public ScratchBoardTest,
                        public ::testing::WithParamInterface<StalledCase> {};

TEST_P(StalledFifoTest, ATerminationSignalEndsTheRunWithTheWriteFailedAsATimeOut) {
  std::vector<std::string> list = callerNames("EARLIER CALLER ", 10);
  std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  spit(board() / "LASTCALL.ANS", oldAnsi);
  FullFifo plain(board() / "LASTCALL.ASC");
  ASSERT_TRUE(plain.full());
  std::unique_ptr<FullFifo> log;
  if (GetParam().errorLogStalled) {
    log = std::make_unique<FullFifo>(board() / "Callroll.Err");
    ASSERT_TRUE(log->full());
  }

  std::fflush(nullptr);
  pid_t pid = start({board()});
  ASSERT_GE(pid, 0);
  // The plain bulletin is written after the ANSI one: once that stands, the
  // run is at the FIFO or about to be.
  Clock::time_point deadline = Clock::now() + kToTheAnsiBulletin;
  while (slurp(board() / "LASTCALL.ANS") == oldAnsi && Clock::now() < deadline)
    ::poll(nullptr, 0, 20);
  ::poll(nullptr, 0, 200);
  ::kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  deadline = Clock::now() + kFromTheSignalToTheEnd;
  while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
         Clock::now() < deadline)
    ::poll(nullptr, 0, 10);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the run did not end after the signal";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);

  Shape ansi = shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.bodies.size(), list.size() + 1);
  if (!GetParam().errorLogStalled) {
    EXPECT_EQ(slurp(board() / "Callroll.Err"),
              "Error  24 at line # 500 \r\n"
              "(Possibly in use on other Node ?)\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fifos, StalledFifoTest,
    ::testing::Values(StalledCase{"PlainBulletin", false},
                      StalledCase{"PlainBulletinAndErrorLog", true}),
    CaseName());

}  // namespace
}  // namespace callroll
