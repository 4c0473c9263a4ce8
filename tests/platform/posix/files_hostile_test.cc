// The file layer against what a hostile local user, a stalled peer or an
// endless device can put in its way: links planted in a shared folder,
// block devices, FIFOs, /dev/zero, a file-size limit, temporary files left by
// killed writers, a lock file that cannot be used.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env_map.h"
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/io_ports.h"
#include "platform/posix/platform.h"
#include "platform/posix/serial.h"
#include "platform/posix/waits.h"
#include "support/case_name.h"
#include "support/posix/other_user.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// A bound no open or read may come near: it proves that nothing blocked.
constexpr long long kGenerousMs = 20000;

// --- Links in a shared folder ----------------------------------------------

using Write = std::function<Status(PosixFileSystem&, const std::string&)>;

// Opens, writes and closes in turn and returns the first failure. The status of close counts too,
// because the new contents take the place of the old ones only there. After a failed write the
// file is dropped without a close.
Status replaceWith(PosixFileSystem& files, const std::string& path) {
  std::unique_ptr<OutputFile> file;
  Status status = files.openWrite(path, {}, &file);
  if (!status.ok()) return status;
  if (Status w = file->write("new"); !w.ok()) return w;
  return file->close();
}

// Differs from replaceWith only in its condition: nothing may stand at the path yet. The link test
// therefore removes the victim before it calls this.
Status replaceIfMissing(PosixFileSystem& files, const std::string& path) {
  std::unique_ptr<OutputFile> file;
  Status status = files.openWrite(path, WriteCondition::missing(), &file);
  if (!status.ok()) return status;
  if (Status w = file->write("new"); !w.ok()) return w;
  return file->close();
}

// Keeps what the file holds and adds to it, so a victim of "secret" becomes "secretnew" where the
// other two ways leave "new".
Status append(PosixFileSystem& files, const std::string& path) {
  std::unique_ptr<OutputFile> file;
  Status status = files.openAppend(path, &file);
  if (!status.ok()) return status;
  if (Status w = file->write("new"); !w.ok()) return w;
  return file->close();
}

// One row of the kernel's rule for links. A link in a sticky, world-writable folder is followed
// only if it belongs to the user who follows it or to the folder's owner. The test runs as root
// and makes the folder itself, so only another user's link in a sticky folder is refused.
struct LinkCase {
  const char* name;
  bool sticky;          // the link's folder is sticky and world-writable
  bool plantedByOther;  // the link belongs to another user than the door's
  bool followed;        // the kernel's rule follows it
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkRuleTest : public ::testing::TestWithParam<LinkCase> {};

// Each case runs six times: three ways of writing, each through a link to the file and through a
// link to a folder on its path. A refusal has to leave the victim and the folders as they were; a
// followed write has to reach the victim.
TEST_P(LinkRuleTest, EveryWriteFollowsALinkOnlyWhereTheKernelWould) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting a link as another user needs root";
  const LinkCase& c = GetParam();
  struct Way {
    const char* name;
    Write write;
    std::string written;  // the victim's contents after a followed write
  } ways[] = {{"openWrite", replaceWith, "new"},
              {"openWriteIfMissing", replaceIfMissing, "new"},
              {"openAppend", append, "secretnew"}};
  // The link stands for the file written, or for a folder on its path (a
  // board folder planted in /tmp that leads into another user's home).
  for (bool folderLink : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (folderLink ? " folder" : " file"));
      // A fresh folder for each way keeps one write's result out of the next check. Mode 0755 lets
      // the other user pass through it to reach the shared folder.
      ScratchFolder dir;
      ::chmod(dir.path().c_str(), 0755);
      std::string shared = dir / "shared";
      // The umask cuts the mode given to mkdir: 0777 under a umask of 022 becomes 0755. The chmod
      // that follows sets the exact bits, the sticky one among them, and the rule depends on
      // these.
      ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
      ::chmod(shared.c_str(), c.sticky ? 01777 : 0777);
      std::string home = dir / "home";
      ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
      std::string victim =
          folderLink ? home + "/LASTCALL.ANS" : (dir / "victim").string();
      writeWholeFile(victim, "secret");
      // For a folder link, shared/board leads to home, and the write to shared/board/LASTCALL.ANS
      // would land in home/LASTCALL.ANS. For a file link, shared/LASTCALL.ANS leads straight to
      // the victim and is itself the path written.
      std::string linkTarget = folderLink ? home : victim;
      std::string link = shared + (folderLink ? "/board" : "/LASTCALL.ANS");
      std::string written = folderLink ? link + "/LASTCALL.ANS" : link;
      if (c.plantedByOther) {
        ASSERT_TRUE(linkAs(kOtherUser, linkTarget, link));
      } else {
        // This link belongs to the user who will write through it, so it is followed even in the
        // sticky folder.
        ASSERT_EQ(::symlink(linkTarget.c_str(), link.c_str()), 0);
      }
      // The conditional write expects nothing there: give it a missing
      // target.
      if (std::string(way.name) == "openWriteIfMissing")
        ::unlink(victim.c_str());
      PosixFileSystem files;
      Status status = way.write(files, written);
      // For openWriteIfMissing the victim was removed beforehand, so reading "new" from it shows
      // that the file was created at the far end of the link.
      if (c.followed) {
        EXPECT_TRUE(status.ok()) << status.code();
        EXPECT_EQ(readWholeFile(victim), way.written);
      } else {
        // The expected state depends on the way: openWriteIfMissing started without a victim and
        // must not have made one, while the other two must still find "secret" in it.
        EXPECT_EQ(status.code(), fail::kPermissionDenied);
        const bool removed = std::string(way.name) == "openWriteIfMissing";
        if (removed)
          EXPECT_FALSE(std::filesystem::exists(victim));
        else
          EXPECT_EQ(readWholeFile(victim), "secret");
        // Nothing of the write stays in either folder but the link and the
        // victim.
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{
                                       folderLink ? "board" : "LASTCALL.ANS"});
        // With a folder link, a write that got through would leave its traces in home, so that
        // folder is listed as well. It must be empty if the victim was removed, and otherwise hold
        // the victim alone.
        if (folderLink) {
          std::vector<std::string> left;
          if (!removed) left.push_back("LASTCALL.ANS");
          EXPECT_EQ(namesIn(home), left);
        }
      }
    }
  }
}

// The rows are the four combinations of the two flags, and only the one with both set expects a
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkRuleTest,
    ::testing::Values(
        LinkCase{"AnotherUsersLinkInASharedFolderIsRefused", true, true, false},
        LinkCase{"TheDoorsOwnLinkInASharedFolderIsFollowed", true, false, true},
        LinkCase{"AnotherUsersLinkInAnUnsharedFolderIsFollowed", false, true,
                 true},
        LinkCase{"TheDoorsOwnLinkElsewhereIsFollowed", false, false, true}),
    CaseName());

// The link leads to a file that does not exist. An open that followed it and was allowed to create
// would make that file, so its absence at the end shows that the link was not used.
TEST(LinkRuleTest, ALockFileLinkPlantedInASharedFolderIsNeverOpened) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting a link as another user needs root";
  ScratchFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  std::string shared = dir / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ::chmod(shared.c_str(), 01777);
  std::string victim = dir / "authorized_keys";
  ASSERT_TRUE(linkAs(kOtherUser, victim, shared + "/LASTCALL.ANS.lck"));
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  // The lock is taken on the folder instead.
  EXPECT_TRUE(files.lock(shared + "/LASTCALL.ANS.lck", 0, &lock).ok());
  EXPECT_TRUE(lock);
  EXPECT_FALSE(std::filesystem::exists(victim));
}

// A file of the door's user, and a link to it that another user planted in
// a sticky world-writable folder.
class PlantedLinkTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here also keeps the test's body from running, so the tests may rely
  // on link_ being set and planted.
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "planting a link as another user needs root";
    ::chmod(dir_.path().c_str(), 0755);
    std::string shared = dir_ / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ::chmod(shared.c_str(), 01777);
    writeWholeFile(victim_, "secret");
    link_ = shared + "/planted";
    ASSERT_TRUE(linkAs(kOtherUser, victim_, link_));
  }

  // Has to stand before victim_, whose initialiser uses it: members are initialised in the order
  // of their declaration.
  ScratchFolder dir_;
  std::string victim_ = dir_ / "authorized_keys";
  std::string link_;
};

// The console's write still reports success when its target is refused, so losing the local screen
// does not look like an error to the caller. The register file in the next test does report one.
TEST_F(PlantedLinkTest, AsTheConsoleItLeavesTheScreenNowhere) {
  std::unique_ptr<PosixConsole> console = makePosixConsole(
      envOf({{"CALLROLL_CONSOLE", link_}, {"CALLROLL_COM1", "stdio"}}));
  EXPECT_TRUE(console->write("the local screen").ok());
  EXPECT_EQ(readWholeFile(victim_), "secret");
}

// Making the ports returns no status, so the refusal shows up at the first write.
TEST_F(PlantedLinkTest, AsTheRegisterFileItFailsTheWrite) {
  PosixSerialPort line(envOf({}));
  std::unique_ptr<IoPorts> registers =
      makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + link_}}), line);
  EXPECT_EQ(registers->write(0x3FC, 0x41).code(), fail::kPermissionDenied);
  EXPECT_EQ(readWholeFile(victim_), "secret");
}

// --- Block devices ---------------------------------------------------------

TEST(BlockDeviceTest, IsNeverWrittenThroughAnyWriteOrALink) {
  ScratchFolder dir;
  std::string disk = dir / "disk";
  // A node of a loop device nothing is attached to: never opened here.
  if (::mknod(disk.c_str(), S_IFBLK | 0666, ::makedev(7, 250)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  std::string link = dir / "LASTCALL.ANS";
  ASSERT_EQ(::symlink(disk.c_str(), link.c_str()), 0);
  PosixFileSystem files;
  // The node is tried directly and through a link, since a check of the path alone would miss the
  // second. Each goes through the three file writes, the console and the register file.
  for (const std::string& path : {disk, link}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(replaceWith(files, path).code(), fail::kPermissionDenied);
    EXPECT_EQ(replaceIfMissing(files, path).code(), fail::kPermissionDenied);
    EXPECT_EQ(append(files, path).code(), fail::kPermissionDenied);
    std::unique_ptr<PosixConsole> console = makePosixConsole(
        envOf({{"CALLROLL_CONSOLE", path}, {"CALLROLL_COM1", "stdio"}}));
    EXPECT_TRUE(console->write("the local screen").ok());
    PosixSerialPort line(envOf({}));
    std::unique_ptr<IoPorts> registers =
        makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + path}}), line);
    EXPECT_EQ(registers->write(0x3FC, 0x41).code(), fail::kPermissionDenied);
  }
  // The node must still be a device at the end. A replacing write that put a regular file in its
  // place would not touch the disk, yet would fail here; lstat looks at the name itself and
  // follows no link.
  struct stat st;
  ASSERT_EQ(::lstat(disk.c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
}

// --- FIFOs: no open blocks ---------------------------------------------------

TEST(FifoTest, OneWithoutAPeerCannotBeOpenedAndNothingBlocks) {
  ScratchFolder dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  PosixFileSystem files;
  long long start = monotonicMs();
  std::unique_ptr<InputFile> in;
  // A plain open of a FIFO for reading waits for a writer, and a non-blocking one succeeds without
  // any. The error expected here is therefore not one that the open itself would report.
  EXPECT_EQ(files.openRead(fifo, &in).code(), fail::kPathFileAccessError);
  EXPECT_FALSE(in);
  // For writing it is the other way round: a FIFO without a reader blocks a plain open and fails a
  // non-blocking one.
  EXPECT_FALSE(append(files, fifo).ok());
  EXPECT_FALSE(replaceWith(files, fifo).ok());
  std::unique_ptr<FileLock> lock;
  EXPECT_TRUE(files.lock(fifo, 0, &lock).ok()) << "the folder serves instead";
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
}

TEST(FifoTest, OneWithAWriterIsReadToItsEnd) {
  ScratchFolder dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Empties the stdio buffers before the fork, so that the child starts without a copy of output
  // still waiting to be written.
  std::fflush(nullptr);
  pid_t writer = ::fork();
  if (writer == 0) {
    // This open returns once the parent has the FIFO open for reading. Either process may get
    // there first, so openRead must not fail merely because the writer is a little late.
    int fd = ::open(fifo.c_str(), O_WRONLY);
    (void)!::write(fd, "a\r\n", 3);
    ::poll(nullptr, 0, 300);  // a pause the reader must wait out
    (void)!::write(fd, "b\r\n", 3);
    ::_exit(0);
  }
  PosixFileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(fifo, &in).ok());
  std::vector<std::string> lines;
  std::string line;
  // During the writer's pause the FIFO is empty but not at its end. The end comes when the child
  // exits and its write side closes, so atEnd must wait until then or "b" would be lost.
  while (!in->atEnd()) {
    ASSERT_TRUE(in->readLine(&line).ok());
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  ::waitpid(writer, nullptr, 0);
}

TEST(FifoTest, AConsoleFifoWithoutAReaderGoesNowhere) {
  ScratchFolder dir;
  std::string fifo = dir / "console";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // In a child under an alarm: an open that blocks is killed, not waited for.
  int code = inChild([&] {
    ::alarm(20);
    // The console is the writing side, and nobody ever opens this FIFO for reading. The write must
    // nevertheless report success, which the child passes on as 0.
    std::unique_ptr<PosixConsole> console = makePosixConsole(
        envOf({{"CALLROLL_CONSOLE", fifo}, {"CALLROLL_COM1", "stdio"}}));
    return console->write("the local screen").ok() ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

// --- Endless lines -----------------------------------------------------------

TEST(LineBoundTest, AnEndlessDeviceFailsAsAFileCutShort) {
  PosixFileSystem files;
  // Both devices yield zero bytes without end and never a line end, so only a bound on the line's
  // length can stop the read.
  for (const char* device : {"/dev/zero", "/dev/full"}) {
    SCOPED_TRACE(device);
    std::unique_ptr<InputFile> in;
    if (!files.openRead(device, &in).ok()) GTEST_SKIP() << "no " << device;
    // Starts out filled so that the check below can tell a cleared line from one left untouched by
    // the failure.
    std::string line = "stale";
    EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
    EXPECT_EQ(line, "");
    // A loop that reads until atEnd, like the one in the FIFO test, must stop after this failure
    // instead of starting on the next endless line.
    EXPECT_TRUE(in->atEnd());
  }
}

// Holds the bound on lines from below: 10 * 1024 * 1024 is 10485760 characters, which must still
// pass. The second line shows that the reader stands at the right place after so long a one.
TEST(LineBoundTest, ATenMegabyteLineIsReadWhole) {
  ScratchFolder dir;
  const std::string title(10 * 1024 * 1024, 'T');
  writeWholeFile(dir / "f", title + "\r\nnext\r\n");
  PosixFileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(dir / "f", &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  // Compares sizes only, so a failure prints two numbers and not ten megabytes of text.
  EXPECT_EQ(line.size(), title.size());
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(line, "next");
}

// --- The file-size limit -----------------------------------------------------

TEST(FileSizeLimitTest, AWritePastItFailsAsAFullDiskAndLeavesNoTemporary) {
  ScratchFolder dir;
  writeWholeFile(dir / "b", "old");
  // The limit and the ignored signal apply to the whole process, and a lowered hard limit cannot
  // be raised again without privilege. Both are therefore set in a child.
  int code = inChild([&] {
    PosixPlatform platform;  // ignores SIGXFSZ
    struct rlimit limit = {4096, 4096};
    // The codes 90 and 91 tell a failed preparation from the result under test.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
    std::unique_ptr<OutputFile> file;
    Status status = platform.platform().files.openWrite(dir / "b", {}, &file);
    if (!status.ok()) return 91;
    // 65536 bytes against a limit of 4096. The failure may come from the write or, if the data was
    // held back, only from close, and either will do. The abandon then has to clear away the
    // temporary file.
    status = file->write(std::string(64 * 1024, 'x'));
    if (status.ok()) status = file->close();
    if (!status.ok()) file->abandon();
    return status.code();
  });
  EXPECT_EQ(code, fail::kDiskFull);
  // The bytes that did fit went into the temporary file, so the old contents are whole.
  EXPECT_EQ(readWholeFile(dir / "b"), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"b"});
}

// --- Temporary files and their writers --------------------------------------

std::string hostName() {
  // The zeroed buffer and the length one short of it keep a final zero even if the name is cut. At
  // most 64 characters are used, so a host name of 70 is shortened to its first 64, as the names
  // of the temporaries must be too.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(host, ::strnlen(host, 64));
}

// A process id that no process has now.
pid_t goneProcess() {
  // The waitpid is what frees the number: until then the child that has exited still counts as a
  // process, and a check for a living writer would find it.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(TemporaryFileTest, ANameTellsItsWriterWhileTheWriteIsOpen) {
  ScratchFolder dir;
  PosixFileSystem files;
  std::unique_ptr<OutputFile> file;
  ASSERT_TRUE(files.openWrite(dir / "b.ans", {}, &file).ok());
  std::vector<std::string> names = namesIn(dir.path());
  // One name only, and the next checks show that it is the temporary: b.ans itself does not appear
  // before close. The ASSERT also guards the use of names[0].
  ASSERT_EQ(names.size(), 1u);
  // With host "bbs" and process 123 the name begins ".b.ans.bbs.123." and six more characters
  // follow. The clearing tests below build their names after this pattern, so a change to it must
  // be made there too.
  std::string prefix =
      ".b.ans." + hostName() + "." + std::to_string(::getpid()) + ".";
  EXPECT_EQ(names[0].substr(0, prefix.size()), prefix);
  EXPECT_EQ(names[0].size(), prefix.size() + 6);
  ASSERT_TRUE(file->close().ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"b.ans"});
}

// Five temporaries that each differ in one respect. Only the one for this file, from this host and
// of a process that is gone may be removed.
TEST(TemporaryFileTest, OnlyThoseOfAWriterThatIsGoneAreRemoved) {
  ScratchFolder dir;
  writeWholeFile(dir / "b.ans", "list");
  std::string ours = ".b.ans." + hostName() + ".";
  std::string gone = ours + std::to_string(goneProcess()) + ".a1B2c3";
  std::string running = ours + std::to_string(::getpid()) + ".d4E5f6";
  // A living process other than this one, so sparing only the caller's own files is not enough.
  std::string parent = ours + std::to_string(::getppid()) + ".g7H8i9";
  // The host's name stands at the end of another one here, so a comparison of the ending alone
  // would take it for ours. A process number from another host says nothing about the processes on
  // this one.
  std::string otherHost = ".b.ans.elsewhere-" + hostName() + "." +
                          std::to_string(goneProcess()) + ".j1K2l3";
  // Its writer is gone, but it belongs to c.ans, for which nobody asked.
  std::string otherFile =
      ".c.ans." + hostName() + "." + std::to_string(goneProcess()) + ".m4N5o6";
  for (const std::string& name : {gone, running, parent, otherHost, otherFile})
    writeWholeFile(dir / name, "part");
  PosixFileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  // Both lists are sorted before they are compared, because a folder gives its names in no fixed
  // order.
  std::vector<std::string> left{"b.ans", running, parent, otherHost, otherFile};
  std::sort(left.begin(), left.end());
  std::vector<std::string> names = namesIn(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, left);
}

TEST(TemporaryFileTest, ThoseOfEachFileAskedForGoWhateverTheirFolders) {
  ScratchFolder dir;
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0777), 0);
  std::string host = hostName() + "." + std::to_string(goneProcess());
  std::string ansi = ".b.ans." + host + ".a1B2c3";
  std::string plain = ".b.asc." + host + ".d4E5f6";
  std::string elsewhere = ".c.ans." + host + ".g7H8i9";
  std::string notAsked = ".d.ans." + host + ".j1K2l3";
  // A folder of many names besides, read in more than one block.
  for (int i = 0; i < 3000; ++i)
    writeWholeFile(dir / ("caller" + std::to_string(i) + ".txt"), "");
  for (const std::string& name : {ansi, plain, notAsked})
    writeWholeFile(dir / name, "part");
  const std::string other = dir / "other";
  writeWholeFile(other + "/" + elsewhere, "part");
  PosixFileSystem files;
  // One PosixFileSystem is asked for two files of the same folder and then for one in another. The
  // target files themselves do not exist, and the clearing must work all the same.
  for (const std::string& path : {std::string(dir / "b.ans"),
                                  std::string(dir / "b.asc"), other + "/c.ans"})
    EXPECT_TRUE(files.removeStaleTemporaries(path).ok()) << path;
  std::vector<std::string> names = namesIn(dir.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), ansi), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), plain), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), notAsked), 1);
  EXPECT_EQ(names.size(), 3000u + 2u);  // the callers, notAsked, "other"
  EXPECT_EQ(namesIn(other), std::vector<std::string>{});
}

// A temporary left again for a path already cleared is found: the same
// question never answers from an old read.
TEST(TemporaryFileTest, ASecondClearingOfOnePathReadsTheFolderAgain) {
  ScratchFolder dir;
  std::string stale =
      ".b.ans." + hostName() + "." + std::to_string(goneProcess()) + ".a1B2c3";
  // The same object serves both calls, so anything it kept from the first read of the empty folder
  // could still be used in the second.
  PosixFileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  writeWholeFile(dir / stale, "part");
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST(TemporaryFileTest, AFolderThatCannotBeReadFailsTheOthersAreStillCleared) {
  ScratchFolder dir;
  std::string stale =
      ".b.ans." + hostName() + "." + std::to_string(goneProcess()) + ".a1B2c3";
  writeWholeFile(dir / stale, "part");
  PosixFileSystem files;
  // The failed call must leave nothing behind in the object that would spoil the next one.
  EXPECT_EQ(files.removeStaleTemporaries(dir / "missing/b.asc").code(),
            fail::kPathNotFound);
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// The pending files of a list are found in the read of the folder that
// cleared its temporaries, or in a read of their own when they stand in
// another folder; either way only regular files, by the paths findFiles
// gives.
TEST(TemporaryFileTest, TheReadThatClearsTheTemporariesFindsThePendingFiles) {
  ScratchFolder dir;
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0777), 0);
  const std::string other = dir / "other";
  std::string stale =
      ".b.ans." + hostName() + "." + std::to_string(goneProcess()) + ".a1B2c3";
  for (const std::string& name :
       {std::string("b.ans.pending.1"), std::string("b.ans.pending.2"),
        std::string("b.ans.other")})
    writeWholeFile(dir / name, "x");
  ASSERT_EQ(::mkdir((dir / "b.ans.pending.folder").c_str(), 0700), 0);
  // The link leads to a regular file but is not one itself, so the kind has to be judged without
  // following it. Its target b.ans.other lacks the prefix and is not wanted either.
  ASSERT_EQ(::symlink("b.ans.other", (dir / "b.ans.pending.link").c_str()), 0);
  writeWholeFile(other + "/b.ans.pending.3", "x");
  PosixFileSystem files;
  struct Case {
    std::string prefix;
    std::vector<std::string> wanted;
  };
  // A prefix is a whole path: the folder, then the beginning of the names. The first lies in the
  // folder that was just cleared, the second in another.
  const std::vector<Case> cases{
      {dir / "b.ans.pending.",
       {dir / "b.ans.pending.1", dir / "b.ans.pending.2"}},
      {other + "/b.ans.pending.", {other + "/b.ans.pending.3"}},
  };
  for (const Case& each : cases) {
    // Made again in each round, since the round before removed it.
    writeWholeFile(dir / stale, "part");
    EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
    // Asking for a second file of the same folder must not lose the pending files to be found
    // next.
    EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.asc").ok());
    // The old entry must be gone afterwards: findFiles replaces the list and does not add to it.
    std::vector<std::string> found{"left from before"};
    EXPECT_TRUE(files.findFiles(each.prefix, &found).ok()) << each.prefix;
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, each.wanted);
    std::vector<std::string> names = namesIn(dir.path());
    EXPECT_EQ(std::count(names.begin(), names.end(), stale), 0);
  }
}

// A search answers from one read at most: a file made after it is found by
// the next search, and a file gone since the read is not given.
TEST(TemporaryFileTest, EachSearchSeesTheFilesMadeAndRemovedBeforeIt) {
  ScratchFolder dir;
  writeWholeFile(dir / "b.ans.pending.1", "x");
  PosixFileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  // The clearing's read may still know this name, so a search that draws on it must check that the
  // file is there before giving it.
  ASSERT_EQ(::unlink((dir / "b.ans.pending.1").c_str()), 0);
  std::vector<std::string> found;
  EXPECT_TRUE(files.findFiles(dir / "b.ans.pending.", &found).ok());
  EXPECT_EQ(found, std::vector<std::string>{});
  writeWholeFile(dir / "b.ans.pending.2", "x");
  EXPECT_TRUE(files.findFiles(dir / "b.ans.pending.", &found).ok());
  EXPECT_EQ(found, std::vector<std::string>{dir / "b.ans.pending.2"});
  // A lock starts afresh: what the read before it missed is found.
  EXPECT_TRUE(files.removeStaleTemporaries(dir / "b.ans").ok());
  // At the clearing's read pending.2 was there and pending.3 was not. The search after the lock
  // must give both, so it may not answer from that read.
  writeWholeFile(dir / "b.ans.pending.3", "x");
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(files.lock(dir / "b.ans.lck", 0, &lock).ok());
  EXPECT_TRUE(files.findFiles(dir / "b.ans.pending.", &found).ok());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{dir / "b.ans.pending.2",
                                             dir / "b.ans.pending.3"}));
}

TEST(TemporaryFileTest,
     PendingFilesOfAFolderThatCannotBeReadFailAsTheClearingDoes) {
  ScratchFolder dir;
  PosixFileSystem files;
  std::vector<std::string> found;
  EXPECT_EQ(files.removeStaleTemporaries(dir / "missing/b.ans").code(),
            fail::kPathNotFound);
  // The failure must come back as a code. An empty list with success would look as if no files
  // were pending.
  EXPECT_EQ(files.findFiles(dir / "missing/b.ans.pending.", &found).code(),
            fail::kPathNotFound);
}

// --- The lock
// -----------------------------------------------------------------

// Whether another process gets the lock of `path` at once (0), finds it held
// (1) or gets no lock at all (2).
int lockFromAnotherProcess(const std::string& path) {
  // The child uses a PosixFileSystem of its own and gives up any lock it gets on returning, so
  // calling this does not change who holds the lock afterwards.
  return inChild([&] {
    PosixFileSystem files;
    std::unique_ptr<FileLock> lock;
    Status status = files.lock(path, 100, &lock);
    if (status.ok()) return 0;
    // Only a timeout means that someone else holds the lock. Other failures become 2, so that a
    // lock that cannot be had does not pass for one that is held.
    return status.code() == fail::kDeviceTimeout ? 1 : 2;
  });
}

TEST(LockTest, ALockFileThatCannotBeUsedGivesWayToTheFolder) {
  ScratchFolder dir;
  std::string path = dir / "b.ans.lck";
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);  // a folder in its place
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(files.lock(path, 0, &lock).ok());
  // The other process cannot use the lock file either and has to fall back on the same folder.
  // Getting 1 shows that the two really exclude each other there.
  EXPECT_EQ(lockFromAnotherProcess(path), 1) << "the folder must be held";
  // Destroying the lock releases it, and the other process then gets it.
  lock.reset();
  EXPECT_EQ(lockFromAnotherProcess(path), 0);
}

TEST(LockTest, ALockThatCannotBeHadAtAllIsToldFromOneHeldElsewhere) {
  ScratchFolder dir;
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  // With the folder itself missing there is nothing to fall back on. The code must differ from
  // kDeviceTimeout, or a caller would take the lock for one held by another process.
  Status status = files.lock(dir / "missing/b.ans.lck", 0, &lock);
  EXPECT_EQ(status.code(), fail::kPathNotFound);
  EXPECT_FALSE(lock);
}

}  // namespace
}  // namespace callroll
