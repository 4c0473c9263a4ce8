#include "platform/posix/files.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_test_support.h"
#include "platform/posix/error.h"
#include "platform/posix/temp_dir.h"

namespace callroll {
namespace {

bool runningAsRoot() { return ::geteuid() == 0; }

mode_t modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> readLines(const std::string& path) {
  return readLinesWith<PosixFileSystem>(path);
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PosixErrorTest, MapsEachErrnoToItsKindOfFailure) {
  TempDir dir;
  const std::string inFolder = dir / "x";
  const std::string inMissingFolder = dir / "nope/x";
  struct Case {
    int err;
    std::string path;
    int code;
  } cases[] = {
      {ENOENT, inFolder, fail::kFileNotFound},
      {ENOENT, inMissingFolder, fail::kPathNotFound},
      {ENOENT, "", fail::kBadFileName},
      {ENOTDIR, inFolder, fail::kPathNotFound},
      {EACCES, inFolder, fail::kPermissionDenied},
      {EPERM, inFolder, fail::kPermissionDenied},
      {EROFS, inFolder, fail::kPermissionDenied},
      {ENOSPC, inFolder, fail::kDiskFull},
      {EDQUOT, inFolder, fail::kDiskFull},
      {EMFILE, inFolder, fail::kTooManyFiles},
      {ENFILE, inFolder, fail::kTooManyFiles},
      {ENAMETOOLONG, inFolder, fail::kBadFileName},
      {EIO, inFolder, fail::kDeviceIoError},
      {EBUSY, inFolder, fail::kPathFileAccessError},
      {ETXTBSY, inFolder, fail::kPathFileAccessError},
      {EISDIR, inFolder, fail::kPathFileAccessError},
      {ELOOP, inFolder, fail::kDeviceIoError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureCode(c.err, c.path), c.code)
        << "errno " << c.err << " on '" << c.path << "'";
}

TEST(PosixFilesTest, ReadsLinesWithEveryLineEndAndStopsAtAClosingCtrlZ) {
  const std::string longLine(64 * 1024 - 1, 'x');  // its CR LF spans chunks
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb\n\nc", {"a", "", "b", "", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"last line without end", {"last line without end"}},
      {"", {}},
      {"\x1a", {}},
      // A Ctrl-Z ends the file only where nothing but line ends and Ctrl-Z
      // bytes follow it; elsewhere it is a byte of its line.
      {"a\r\n\x1a" "b\r\n", {"a", "\x1a" "b"}},
      {"ab\x1a" "cd\r\nef", {"ab\x1a" "cd", "ef"}},
      {"a\r\x1a\n", {"a"}},
      {"a\x1a", {"a"}},
      {"a\r\n\x1a\x1a\r\n\x1a", {"a"}},
      {"a\x1a\r\nb\x1a\r\n", {"a\x1a", "b"}},
      // The line ends after a Ctrl-Z reach over more than one chunk.
      {"a\x1a" + std::string(70000, '\r'), {"a"}},
      {"a\x1a" + std::string(70000, '\n') + "z",
       [] {
         std::vector<std::string> lines{"a\x1a"};
         lines.resize(70000, "");
         lines.push_back("z");
         return lines;
       }()},
      {std::string("\0\xff\x1b[0m\r\n", 8), {std::string("\0\xff\x1b[0m", 6)}},
      {longLine + "\r\ny", {longLine, "y"}},
      // Line ends and other low bytes anywhere in a stretch of 16 bytes.
      {std::string(15, 'x') + "\t" + std::string(20, 'y') + "\r\n" +
           std::string(16, 'z') + "\n" + std::string(33, 'w'),
       {std::string(15, 'x') + "\t" + std::string(20, 'y'),
        std::string(16, 'z'), std::string(33, 'w')}},
      {"\t\t" + std::string(30, 'a') + "\x1a" "b\r\n",
       {"\t\t" + std::string(30, 'a') + "\x1a" "b"}},
      {"\t\t" + std::string(30, 'a') + "\x1a\r\n",
       {"\t\t" + std::string(30, 'a')}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir / "f", c.bytes);
    EXPECT_EQ(readLines(dir / "f"), c.lines) << "bytes: " << c.bytes.substr(0, 20);
  }
}

TEST(PosixFilesTest, ReadingPastTheEndFailsWithAnEmptyLine) {
  TempDir dir;
  writeFile(dir / "f", "only\r\n");
  PosixFileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(dir / "f", &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_TRUE(in->atEnd());
  line = "stale";
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->close().ok());
}

TEST(PosixFilesTest, OpeningWhatIsNoReadableFileGivesItsCode) {
  TempDir dir;
  writeFile(dir / "plain", "x");
  ::mkdir((dir / "folder").c_str(), 0777);
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir / "missing", fail::kFileNotFound},
      {dir / "no/such/folder/file", fail::kPathNotFound},
      {dir / "plain/file", fail::kPathNotFound},
      {dir / "folder", fail::kPathFileAccessError},
      {"", fail::kBadFileName},
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    std::unique_ptr<InputFile> in;
    EXPECT_EQ(files.openRead(c.path, &in).code(), c.code) << c.path;
  }
}

TEST(PosixFilesTest, ReplacesTheOldFileOnlyWhenClosed) {
  TempDir dir;
  writeFile(dir / "bull.ans", "old");
  PosixFileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(dir / "bull.ans", &out).ok());
  ASSERT_TRUE(out->write("new ").ok());
  ASSERT_TRUE(out->write("list").ok());
  EXPECT_EQ(readFile(dir / "bull.ans"), "old");
  ASSERT_TRUE(out->close().ok());
  EXPECT_EQ(readFile(dir / "bull.ans"), "new list");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
  EXPECT_EQ(out->write("more").code(), fail::kBadFileNumber);
}

TEST(PosixFilesTest, AFileKeepsItsIdentityUntilReplacedOrAppendedTo) {
  TempDir dir;
  writeFile(dir / "bull.ans", "list");
  ASSERT_EQ(::symlink("bull.ans", (dir / "link").c_str()), 0);
  PosixFileSystem files;
  FileIdentity first, again, viaLink, replaced, appended;
  ASSERT_TRUE(files.identify(dir / "bull.ans", &first).ok());
  ASSERT_TRUE(files.identify(dir / "bull.ans", &again).ok());
  ASSERT_TRUE(files.identify(dir / "link", &viaLink).ok());
  EXPECT_EQ(again, first);
  EXPECT_EQ(viaLink, first);
  EXPECT_EQ(first.size, 4u);

  // The same bytes, but another file.
  ASSERT_TRUE(writeWhole(files, dir / "bull.ans", "list").ok());
  ASSERT_TRUE(files.identify(dir / "bull.ans", &replaced).ok());
  EXPECT_NE(replaced, first);

  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openAppend(dir / "bull.ans", &out).ok());
  ASSERT_TRUE(out->write("x").ok());
  ASSERT_TRUE(out->close().ok());
  ASSERT_TRUE(files.identify(dir / "bull.ans", &appended).ok());
  EXPECT_NE(appended, replaced);
}

TEST(PosixFilesTest, AnOpenFileTellsTheIdentityItWasOpenedWith) {
  TempDir dir;
  writeFile(dir / "bull.ans", "list\r\n");
  PosixFileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(dir / "bull.ans", &in).ok());
  FileIdentity before, opened;
  ASSERT_TRUE(files.identify(dir / "bull.ans", &before).ok());
  // Another writer replaces the file while it is open.
  ASSERT_TRUE(writeWhole(files, dir / "bull.ans", "other\r\n").ok());
  ASSERT_TRUE(in->identify(&opened).ok());
  EXPECT_EQ(opened, before);
  ASSERT_TRUE(in->close().ok());
  EXPECT_EQ(in->identify(&opened).code(), fail::kBadFileNumber);
}

TEST(PosixFilesTest, AConditionalReplacementIsMadeOnlyOverTheFileExpected) {
  struct Case {
    const char* name;
    bool existsAtOpen;
    bool expectIt;        // expect the file seen at the open; else none
    bool replacedMeanwhile;
    bool replaced;        // the new contents are in place afterwards
  };
  const Case cases[] = {
      {"UnchangedFile", true, true, false, true},
      {"FileReplacedMeanwhile", true, true, true, false},
      {"StillMissing", false, false, false, true},
      {"CreatedMeanwhile", false, false, true, false},
      {"ExpectedMissingButThere", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "bull.ans";
    PosixFileSystem files;
    if (c.existsAtOpen) writeFile(path, "old");
    FileIdentity seen;
    if (c.existsAtOpen) {
      ASSERT_TRUE(files.identify(path, &seen).ok());
    }
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(files
                    .openWriteIfUnchanged(path, c.expectIt ? &seen : nullptr,
                                          &out)
                    .ok());
    ASSERT_TRUE(out->write("mine").ok());
    if (c.replacedMeanwhile) {
      ASSERT_TRUE(writeWhole(files, path, "theirs").ok());
    }
    Status closed = out->close();
    if (c.replaced) {
      EXPECT_TRUE(closed.ok());
      EXPECT_EQ(readFile(path), "mine");
    } else {
      EXPECT_EQ(closed.code(), fail::kFileAlreadyExists);
      EXPECT_NE(readFile(path), "mine");
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
  }
}

TEST(PosixFilesTest, OnlyARegularFileHasAnIdentity) {
  TempDir dir;
  writeFile(dir / "plain", "x");
  ::mkdir((dir / "folder").c_str(), 0777);
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir / "missing", fail::kFileNotFound},
      {dir / "no/such/folder/file", fail::kPathNotFound},
      {dir / "folder", fail::kBadFileMode},
      {"/dev/null", fail::kBadFileMode},
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    FileIdentity identity;
    EXPECT_EQ(files.identify(c.path, &identity).code(), c.code) << c.path;
  }
}

TEST(PosixFilesTest, AnAbandonedWriteLeavesTheOldFileWholeAndNoTemporary) {
  TempDir dir;
  writeFile(dir / "bull.ans", "old list");
  PosixFileSystem files;
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(files.openWrite(dir / "bull.ans", &out).ok());
    ASSERT_TRUE(out->write("half a li").ok());
    out->abandon();
  }
  {
    std::unique_ptr<OutputFile> out;  // destroyed unclosed
    ASSERT_TRUE(files.openWrite(dir / "bull.ans", &out).ok());
    ASSERT_TRUE(out->write("half a li").ok());
  }
  EXPECT_EQ(readFile(dir / "bull.ans"), "old list");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
}

TEST(PosixFilesTest, ReplacementKeepsThePermissionsAndNewFilesFollowTheUmask) {
  TempDir dir;
  ScopedUmask mask(022);
  writeFile(dir / "old", "x");
  ::chmod((dir / "old").c_str(), 0604);
  PosixFileSystem files;
  ASSERT_TRUE(writeWhole(files, dir / "old", "y").ok());
  ASSERT_TRUE(writeWhole(files, dir / "new", "y").ok());
  EXPECT_EQ(modeOf(dir / "old"), 0604u);
  EXPECT_EQ(modeOf(dir / "new"), 0644u);
}

TEST(PosixFilesTest, WritingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  TempDir dir;
  ::mkdir((dir / "store").c_str(), 0777);
  writeFile(dir / "store/bull.ans", "old");
  ASSERT_EQ(::symlink("store/bull.ans", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("link", (dir / "link2").c_str()), 0);
  ASSERT_EQ(::symlink("store/fresh.ans", (dir / "dangling").c_str()), 0);
  PosixFileSystem files;
  ASSERT_TRUE(writeWhole(files, dir / "link2", "new").ok());
  ASSERT_TRUE(writeWhole(files, dir / "dangling", "made").ok());
  EXPECT_TRUE(isSymlink(dir / "link"));
  EXPECT_TRUE(isSymlink(dir / "link2"));
  EXPECT_TRUE(isSymlink(dir / "dangling"));
  EXPECT_EQ(readFile(dir / "store/bull.ans"), "new");
  EXPECT_EQ(readFile(dir / "store/fresh.ans"), "made");
}

TEST(PosixFilesTest, AWriteIntoAFullDeviceFailsAsDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/full", (dir / "bull.ans").c_str()), 0);
  PosixFileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(dir / "bull.ans", &out).ok());
  EXPECT_EQ(out->write("rows").code(), fail::kDiskFull);
  out->abandon();
  EXPECT_TRUE(isSymlink(dir / "bull.ans"));
}

TEST(PosixFilesTest, WritesThatCannotBeMadeGiveTheirCodes) {
  TempDir dir;
  ::mkdir((dir / "folder").c_str(), 0777);
  PosixFileSystem files;
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir / "no/such/file", fail::kPathNotFound},
      {dir / "folder", fail::kPathFileAccessError},
      {"", fail::kBadFileName},
  };
  for (const Case& c : cases) {
    std::unique_ptr<OutputFile> out;
    EXPECT_EQ(files.openWrite(c.path, &out).code(), c.code) << c.path;
    EXPECT_EQ(files.openAppend(c.path, &out).code(), c.code) << c.path;
  }
}

TEST(PosixFilesTest, AReadOnlyFolderOrFileRefusesTheWrite) {
  if (runningAsRoot()) GTEST_SKIP() << "root writes whatever the permissions";
  TempDir dir;
  ::mkdir((dir / "locked").c_str(), 0777);
  writeFile(dir / "locked/bull.ans", "old");
  writeFile(dir / "readonly.ans", "old");
  ::chmod((dir / "readonly.ans").c_str(), 0444);
  ::chmod((dir / "locked").c_str(), 0555);
  PosixFileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(dir / "locked/bull.ans", &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(files.openWrite(dir / "locked/new.ans", &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(files.openWrite(dir / "readonly.ans", &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(files.openAppend(dir / "locked/Callroll.Err", &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(readFile(dir / "locked/bull.ans"), "old");
  EXPECT_EQ(readFile(dir / "readonly.ans"), "old");
}

TEST(PosixFilesTest, AppendsGoToTheFileAtOnce) {
  TempDir dir;
  writeFile(dir / "Callroll.Err", "first\r\n");
  PosixFileSystem files;
  std::unique_ptr<OutputFile> log;
  ASSERT_TRUE(files.openAppend(dir / "Callroll.Err", &log).ok());
  ASSERT_TRUE(log->write("second\r\n").ok());
  EXPECT_EQ(readFile(dir / "Callroll.Err"), "first\r\nsecond\r\n");
  log->abandon();  // keeps what was written
  EXPECT_EQ(readFile(dir / "Callroll.Err"), "first\r\nsecond\r\n");

  std::unique_ptr<OutputFile> fresh;
  ASSERT_TRUE(files.openAppend(dir / "new.err", &fresh).ok());
  ASSERT_TRUE(fresh->write("x").ok());
  ASSERT_TRUE(fresh->close().ok());
  EXPECT_EQ(readFile(dir / "new.err"), "x");
}

TEST(PosixFilesTest, ALockHeldElsewhereTimesOutAndIsHadOnceReleased) {
  TempDir dir;
  const std::string path = dir / "bull.ans.lck";
  PosixFileSystem files;
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(files.lock(path, 0, &first).ok());
  std::unique_ptr<FileLock> second;
  EXPECT_EQ(files.lock(path, 100, &second).code(), fail::kDeviceTimeout);
  EXPECT_EQ(second, nullptr);

  // A holder on an open file description of its own, as another node has.
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  first.reset();
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(files.lock(path, 50, &second).code(), fail::kDeviceTimeout);
  ::close(fd);
  EXPECT_TRUE(files.lock(path, 0, &second).ok());
  second.reset();
  EXPECT_NE(readFile(path), "<missing>");  // never removed
}

TEST(PosixFilesTest, ALockInAMissingFolderGivesPathNotFound) {
  TempDir dir;
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(files.lock(dir / "nope/bull.ans.lck", 0, &lock).code(),
            fail::kPathNotFound);
}

}  // namespace
}  // namespace callroll
