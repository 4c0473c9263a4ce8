// The cases that every platform's file layer passes (FileSystem in
// platform.h), on a scratch folder of the real disk. Each platform's test
// instantiates them with a Side of its own:
//
//   struct Side {
//     static constexpr const char* kName = ...;  // the cases' name
//     using Files = ...;  // the platform's FileSystem
//     // Names that open a device or a pipe, not a file on a disk.
//     static std::vector<std::string> devices();
//     // Whether this process writes whatever the permissions say (root).
//     static bool writesWhateverThePermissions();
//   };
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/case_name.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace file_cases {

// Writes `bytes` as the whole new contents of `path` through `files`; the
// first failure.
inline Status writeThrough(FileSystem& files, const std::string& path,
                           const std::string& bytes) {
  std::unique_ptr<OutputFile> out;
  Status status = files.openWrite(path, {}, &out);
  if (!status.ok()) return status;
  status = out->write(bytes);
  if (!status.ok()) return status;
  return out->close();
}

// Reads `path` through `files` the way the core does: atEnd before every
// readLine.
inline std::vector<std::string> linesThrough(FileSystem& files,
                                             const std::string& path) {
  std::unique_ptr<InputFile> in;
  EXPECT_TRUE(files.openRead(path, &in).ok());
  std::vector<std::string> lines;
  std::string line;
  while (in && !in->atEnd()) {
    EXPECT_TRUE(in->readLine(&line).ok());
    lines.push_back(line);
  }
  return lines;
}

template <typename Side>
class FileCases : public ::testing::Test {
 protected:
  // `name` in the scratch folder, as the platform's paths are written.
  std::string at(const std::string& name) const {
    return (dir_ / name).string();
  }
  std::vector<std::string> names() const { return namesIn(dir_.path()); }
  void put(const std::string& name, const std::string& bytes) {
    writeWholeFile(dir_ / name, bytes);
  }
  std::string bytesOf(const std::string& name) const {
    return readWholeFile(dir_ / name);
  }
  void makeFolder(const std::string& name) {
    std::filesystem::create_directory(dir_ / name);
  }

  ScratchFolder dir_;
  typename Side::Files files_;
};

TYPED_TEST_SUITE_P(FileCases);

TYPED_TEST_P(FileCases, ReadsLinesWithEveryLineEndAndStopsAtAClosingCtrlZ) {
  const std::string longLine(64 * 1024 - 1, 'x');  // its CR LF spans chunks
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A Ctrl-Z and the letter after it are two literals, kept on one line.
  // clang-format off
  const Case cases[] = {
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
  // clang-format on
  for (const Case& c : cases) {
    this->put("f", c.bytes);
    EXPECT_EQ(linesThrough(this->files_, this->at("f")), c.lines)
        << "bytes: " << c.bytes.substr(0, 20);
  }
}

TYPED_TEST_P(FileCases, ReadingPastTheEndFailsWithAnEmptyLine) {
  this->put("f", "only\r\n");
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(this->files_.openRead(this->at("f"), &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_TRUE(in->atEnd());
  line = "stale";
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->close().ok());
  EXPECT_EQ(in->readLine(&line).code(), fail::kBadFileNumber);
}

TYPED_TEST_P(FileCases, ALineLongerThanTheBoundFailsAsAFileCutShort) {
  this->put("f", "first\r\n" + std::string(kMaxLineBytes + 1, 'x') +
                     "\r\nnever read\r\n");
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(this->files_.openRead(this->at("f"), &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(line, "first");
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->atEnd());
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
}

TYPED_TEST_P(FileCases, OpeningWhatIsNoReadableFileGivesItsCode) {
  this->put("plain", "x");
  this->makeFolder("folder");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {this->at("missing"), fail::kFileNotFound},
      {this->at("no/such/folder/file"), fail::kPathNotFound},
      {this->at("plain/file"), fail::kPathNotFound},
      {this->at("folder"), fail::kPathFileAccessError},
      {"", fail::kBadFileName},
      {std::string("a\0b", 3), fail::kBadFileName},
  };
  for (const Case& c : cases) {
    std::unique_ptr<InputFile> in;
    EXPECT_EQ(this->files_.openRead(c.path, &in).code(), c.code) << c.path;
  }
}

// Past any batch a platform may hold open at once, with what cannot be
// opened among the files: every path gets what openRead gives it, and
// `each` may take its path and leave the file open or closed.
TYPED_TEST_P(FileCases, ReadEachOpensEveryPathAsOpenReadWould) {
  constexpr int kFiles = 600;
  this->makeFolder("folder");
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "file" + std::to_string(i);
    this->put(name, "row " + std::to_string(i) + "\r\nmore\r\n");
    paths.push_back(this->at(name));
    if (i == 7) paths.push_back(this->at("missing"));
    if (i == 300) paths.push_back(this->at("folder"));
  }
  const std::vector<std::string> asked = paths;
  std::vector<std::string> seen;
  this->files_.readEach(
      paths, [&](std::size_t index, const Status& opened, InputFile* file) {
        const std::string path = std::move(paths[index]);
        std::unique_ptr<InputFile> alone;
        EXPECT_EQ(opened.code(), this->files_.openRead(path, &alone).code())
            << path;
        EXPECT_EQ(file != nullptr, opened.ok()) << path;
        if (file == nullptr) {
          seen.push_back(std::to_string(opened.code()));
          return;
        }
        FileIdentity identity, now;
        ASSERT_TRUE(file->identify(&identity).ok());
        ASSERT_TRUE(this->files_.identify(path, &now).ok());
        EXPECT_EQ(identity, now) << path;
        std::string_view line;
        std::string scratch;
        ASSERT_TRUE(file->readLineView(&line, &scratch).ok());
        seen.emplace_back(line);
        if (index % 2 == 0) {
          EXPECT_TRUE(file->close().ok());
        }
      });
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    expected.push_back("row " + std::to_string(i));
    if (i == 7) expected.push_back(std::to_string(fail::kFileNotFound));
    if (i == 300)
      expected.push_back(std::to_string(fail::kPathFileAccessError));
  }
  EXPECT_EQ(seen, expected);
  // Released, every one: each can be replaced and removed now.
  for (const std::string& path : asked) {
    if (path == this->at("missing") || path == this->at("folder")) continue;
    ASSERT_TRUE(writeThrough(this->files_, path, "new\r\n").ok()) << path;
    ASSERT_TRUE(this->files_.remove(path).ok()) << path;
  }
}

TYPED_TEST_P(FileCases, ReplacesTheOldFileOnlyWhenClosed) {
  this->put("bull.ans", "old");
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(this->files_.openWrite(this->at("bull.ans"), {}, &out).ok());
  ASSERT_TRUE(out->write("new\r\n").ok());
  ASSERT_TRUE(out->write(std::string("list\x1a\0\n", 7)).ok());
  EXPECT_EQ(this->bytesOf("bull.ans"), "old");
  ASSERT_TRUE(out->close().ok());
  // Binary: every byte as written, no line end turned into another.
  EXPECT_EQ(this->bytesOf("bull.ans"), std::string("new\r\nlist\x1a\0\n", 12));
  EXPECT_EQ(this->names(), std::vector<std::string>{"bull.ans"});
  EXPECT_EQ(out->write("more").code(), fail::kBadFileNumber);
}

// A sync puts the file on the disk and replaces nothing; what is written
// after it still reaches the file at the close.
TYPED_TEST_P(FileCases, ASyncedFileStillReplacesTheOldOneOnlyWhenClosed) {
  this->put("last.html", "old");
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(this->files_.openWrite(this->at("last.html"), {}, &out).ok());
  ASSERT_TRUE(out->write("synced ").ok());
  ASSERT_TRUE(out->sync().ok());
  EXPECT_EQ(this->bytesOf("last.html"), "old");
  ASSERT_TRUE(out->write("and after").ok());
  ASSERT_TRUE(out->sync().ok());
  ASSERT_TRUE(out->close().ok());
  EXPECT_EQ(this->bytesOf("last.html"), "synced and after");
  EXPECT_EQ(this->names(), std::vector<std::string>{"last.html"});
}

TYPED_TEST_P(FileCases, AnewFileIsMadeWhereNoneWas) {
  ASSERT_TRUE(writeThrough(this->files_, this->at("new.asc"), "made").ok());
  EXPECT_EQ(this->bytesOf("new.asc"), "made");
  EXPECT_EQ(this->names(), std::vector<std::string>{"new.asc"});
}

TYPED_TEST_P(FileCases, AnAbandonedWriteLeavesTheOldFileWholeAndNoTemporary) {
  this->put("bull.ans", "old list");
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(this->files_.openWrite(this->at("bull.ans"), {}, &out).ok());
    ASSERT_TRUE(out->write("half a li").ok());
    out->abandon();
  }
  {
    std::unique_ptr<OutputFile> out;  // destroyed unclosed
    ASSERT_TRUE(this->files_.openWrite(this->at("bull.ans"), {}, &out).ok());
    ASSERT_TRUE(out->write("half a li").ok());
  }
  EXPECT_EQ(this->bytesOf("bull.ans"), "old list");
  EXPECT_EQ(this->names(), std::vector<std::string>{"bull.ans"});
}

TYPED_TEST_P(FileCases, AFileKeepsItsIdentityUntilReplacedOrAppendedTo) {
  const std::string path = this->at("bull.ans");
  this->put("bull.ans", "list");
  FileIdentity first, again, replaced, appended;
  ASSERT_TRUE(this->files_.identify(path, &first).ok());
  ASSERT_TRUE(this->files_.identify(path, &again).ok());
  EXPECT_EQ(again, first);
  EXPECT_EQ(first.size, 4u);

  // The same bytes, but another file.
  ASSERT_TRUE(writeThrough(this->files_, path, "list").ok());
  ASSERT_TRUE(this->files_.identify(path, &replaced).ok());
  EXPECT_NE(replaced, first);

  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(this->files_.openAppend(path, &out).ok());
  ASSERT_TRUE(out->write("x").ok());
  ASSERT_TRUE(out->close().ok());
  ASSERT_TRUE(this->files_.identify(path, &appended).ok());
  EXPECT_NE(appended, replaced);
  EXPECT_EQ(appended.size, 5u);
}

TYPED_TEST_P(FileCases, AnOpenFileTellsTheIdentityItWasOpenedWith) {
  const std::string path = this->at("bull.ans");
  this->put("bull.ans", "list\r\n");
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(this->files_.openRead(path, &in).ok());
  FileIdentity before, opened;
  ASSERT_TRUE(this->files_.identify(path, &before).ok());
  // Another program moves the open file away and puts another in its place.
  std::filesystem::rename(path, this->at("moved.ans"));
  ASSERT_TRUE(writeThrough(this->files_, path, "other\r\n").ok());
  ASSERT_TRUE(in->identify(&opened).ok());
  EXPECT_EQ(opened, before);
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(line, "list");
  ASSERT_TRUE(in->close().ok());
  EXPECT_EQ(in->identify(&opened).code(), fail::kBadFileNumber);
}

TYPED_TEST_P(FileCases, AConditionalReplacementIsMadeOnlyOverTheFileExpected) {
  struct Case {
    const char* name;
    bool existsAtOpen;
    bool expectIt;  // expect the file seen at the open; else none
    bool replacedMeanwhile;
    bool replaced;  // the new contents are in place afterwards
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
    std::filesystem::remove(this->at("bull.ans"));
    const std::string path = this->at("bull.ans");
    FileIdentity seen;
    if (c.existsAtOpen) {
      this->put("bull.ans", "old");
      ASSERT_TRUE(this->files_.identify(path, &seen).ok());
    }
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(this->files_
                    .openWrite(path,
                               c.expectIt ? WriteCondition::unchanged(seen)
                                          : WriteCondition::missing(),
                               &out)
                    .ok());
    ASSERT_TRUE(out->write("mine").ok());
    if (c.replacedMeanwhile) {
      ASSERT_TRUE(writeThrough(this->files_, path, "theirs").ok());
    }
    Status closed = out->close();
    if (c.replaced) {
      EXPECT_TRUE(closed.ok());
      EXPECT_EQ(this->bytesOf("bull.ans"), "mine");
    } else {
      EXPECT_EQ(closed.code(), fail::kFileAlreadyExists);
      EXPECT_NE(this->bytesOf("bull.ans"), "mine");
    }
    EXPECT_EQ(this->names(), std::vector<std::string>{"bull.ans"});
  }
}

TYPED_TEST_P(FileCases, OnlyAFileOnADiskHasAnIdentity) {
  this->makeFolder("folder");
  struct Case {
    std::string path;
    int code;
  };
  std::vector<Case> cases = {
      {this->at("missing"), fail::kFileNotFound},
      {this->at("no/such/folder/file"), fail::kPathNotFound},
      {this->at("folder"), fail::kBadFileMode},
  };
  for (const std::string& device : TypeParam::devices())
    cases.push_back({device, fail::kBadFileMode});
  for (const Case& c : cases) {
    FileIdentity identity;
    EXPECT_EQ(this->files_.identify(c.path, &identity).code(), c.code)
        << c.path;
  }
}

TYPED_TEST_P(FileCases, WritesThatCannotBeMadeGiveTheirCodes) {
  this->makeFolder("folder");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {this->at("no/such/file"), fail::kPathNotFound},
      {this->at("folder"), fail::kPathFileAccessError},
      {this->at("folder/"), fail::kPathFileAccessError},
      {"", fail::kBadFileName},
  };
  for (const Case& c : cases) {
    std::unique_ptr<OutputFile> out;
    EXPECT_EQ(this->files_.openWrite(c.path, {}, &out).code(), c.code)
        << c.path;
    EXPECT_EQ(this->files_.openAppend(c.path, &out).code(), c.code) << c.path;
  }
}

TYPED_TEST_P(FileCases, AReadOnlyFileRefusesTheWrite) {
  if (TypeParam::writesWhateverThePermissions())
    GTEST_SKIP() << "this process writes whatever the permissions";
  this->put("bull.ans", "old");
  namespace fs = std::filesystem;
  fs::permissions(this->at("bull.ans"), fs::perms::owner_read |
                                            fs::perms::group_read |
                                            fs::perms::others_read);
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(this->files_.openWrite(this->at("bull.ans"), {}, &out).code(),
            fail::kPermissionDenied);
  fs::permissions(this->at("bull.ans"), fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(this->bytesOf("bull.ans"), "old");
}

TYPED_TEST_P(FileCases, AppendsGoToTheFileAtOnce) {
  this->put("Callroll.Err", "first\r\n");
  std::unique_ptr<OutputFile> log;
  ASSERT_TRUE(this->files_.openAppend(this->at("Callroll.Err"), &log).ok());
  ASSERT_TRUE(log->write("second\r\n").ok());
  EXPECT_EQ(this->bytesOf("Callroll.Err"), "first\r\nsecond\r\n");
  log->abandon();  // keeps what was written
  EXPECT_EQ(this->bytesOf("Callroll.Err"), "first\r\nsecond\r\n");

  std::unique_ptr<OutputFile> fresh;
  ASSERT_TRUE(this->files_.openAppend(this->at("new.err"), &fresh).ok());
  ASSERT_TRUE(fresh->write("x").ok());
  ASSERT_TRUE(fresh->close().ok());
  EXPECT_EQ(this->bytesOf("new.err"), "x");
}

TYPED_TEST_P(FileCases, ALockHeldElsewhereTimesOutAndIsHadOnceReleased) {
  const std::string path = this->at("bull.ans.lck");
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(this->files_.lock(path, 0, &first).ok());
  EXPECT_EQ(this->files_.lock(path, 0, &second).code(), fail::kDeviceTimeout);
  EXPECT_EQ(this->files_.lock(path, 100, &second).code(), fail::kDeviceTimeout);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_TRUE(this->files_.lock(path, 0, &second).ok());
  second.reset();
  EXPECT_TRUE(std::filesystem::exists(path));  // never removed
}

// The waiter sleeps until the holder lets go, well within its wait.
TYPED_TEST_P(FileCases, ALockLetGoDuringTheWaitIsHad) {
  const std::string path = this->at("bull.ans.lck");
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(this->files_.lock(path, 0, &first).ok());
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.reset();
  });
  Status waited = this->files_.lock(path, 60000, &second);
  release.join();
  EXPECT_TRUE(waited.ok()) << waited.code();
  EXPECT_NE(second, nullptr);
}

TYPED_TEST_P(FileCases, ALockInAMissingFolderGivesPathNotFound) {
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(this->files_.lock(this->at("nope/bull.ans.lck"), 0, &lock).code(),
            fail::kPathNotFound);
}

REGISTER_TYPED_TEST_SUITE_P(
    FileCases, ReadsLinesWithEveryLineEndAndStopsAtAClosingCtrlZ,
    ReadingPastTheEndFailsWithAnEmptyLine,
    ALineLongerThanTheBoundFailsAsAFileCutShort,
    OpeningWhatIsNoReadableFileGivesItsCode,
    ReadEachOpensEveryPathAsOpenReadWould, ReplacesTheOldFileOnlyWhenClosed,
    ASyncedFileStillReplacesTheOldOneOnlyWhenClosed, AnewFileIsMadeWhereNoneWas,
    AnAbandonedWriteLeavesTheOldFileWholeAndNoTemporary,
    AFileKeepsItsIdentityUntilReplacedOrAppendedTo,
    AnOpenFileTellsTheIdentityItWasOpenedWith,
    AConditionalReplacementIsMadeOnlyOverTheFileExpected,
    OnlyAFileOnADiskHasAnIdentity, WritesThatCannotBeMadeGiveTheirCodes,
    AReadOnlyFileRefusesTheWrite, AppendsGoToTheFileAtOnce,
    ALockHeldElsewhereTimesOutAndIsHadOnceReleased,
    ALockLetGoDuringTheWaitIsHad, ALockInAMissingFolderGivesPathNotFound);

}  // namespace file_cases
}  // namespace callroll
