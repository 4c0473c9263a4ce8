#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_test_support.h"
#include "platform/win32/error.h"
#include "run/board_files.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;

std::string at(const ScratchFolder& dir, const std::string& name) {
  return (dir / name).string();
}

std::vector<std::string> namesIn(const ScratchFolder& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> readLines(const std::string& path) {
  return readLinesWith<Win32FileSystem>(path);
}

// A handle on `path` that shares nothing, as a program that wants a file
// for itself opens it.
HANDLE holdExclusively(const std::string& path) {
  return ::CreateFileW(wideText(path).c_str(), GENERIC_READ, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The computer name as temporary names carry it: letters, digits and '-'
// kept, '_' for any other character.
std::string hostInNames() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  EXPECT_TRUE(::GetComputerNameW(name, &size));
  std::string host;
  for (DWORD i = 0; i < size; ++i) {
    wchar_t c = name[i];
    bool safe = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                (c >= L'0' && c <= L'9') || c == L'-';
    host += safe ? static_cast<char>(c) : '_';
  }
  return host;
}

// A short child process, started (suspended when asked, so that it keeps
// running until ended) and its process information handed back.
PROCESS_INFORMATION startChild(bool suspended) {
  std::wstring command = L"cmd.exe /c exit";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               suspended ? CREATE_SUSPENDED : 0, nullptr,
                               nullptr, &startup, &child));
  return child;
}

// The id of a process that ran and is gone, no handle on it left open.
DWORD goneProcessId() {
  PROCESS_INFORMATION child = startChild(false);
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return child.dwProcessId;
}

std::string temporaryName(const std::string& target, const std::string& host,
                          DWORD pid) {
  return "." + target + "." + host + "." + std::to_string(pid) + "-1.tmp";
}

TEST(Win32ErrorTest, MapsEachWindowsErrorToItsKindOfFailure) {
  ScratchFolder dir;
  const std::string inFolder = at(dir, "x");
  const std::string inMissingFolder = at(dir, "nope\\x");
  struct Case {
    DWORD err;
    std::string path;
    int code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, inFolder, fail::kFileNotFound},
      {ERROR_FILE_NOT_FOUND, inMissingFolder, fail::kPathNotFound},
      {ERROR_FILE_NOT_FOUND, "", fail::kBadFileName},
      {ERROR_PATH_NOT_FOUND, inMissingFolder, fail::kPathNotFound},
      {ERROR_INVALID_NAME, inFolder, fail::kBadFileName},
      {ERROR_ACCESS_DENIED, inFolder, fail::kPermissionDenied},
      {ERROR_ACCESS_DENIED, dir.path().string(), fail::kPathFileAccessError},
      {ERROR_WRITE_PROTECT, inFolder, fail::kPermissionDenied},
      {ERROR_SHARING_VIOLATION, inFolder, fail::kPathFileAccessError},
      {ERROR_LOCK_VIOLATION, inFolder, fail::kPathFileAccessError},
      {ERROR_PIPE_BUSY, inFolder, fail::kPathFileAccessError},
      {ERROR_DISK_FULL, inFolder, fail::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, inFolder, fail::kDiskFull},
      {ERROR_TOO_MANY_OPEN_FILES, inFolder, fail::kTooManyFiles},
      {ERROR_NOT_READY, inFolder, fail::kDiskNotReady},
      {ERROR_NOT_ENOUGH_MEMORY, inFolder, fail::kOutOfMemory},
      {ERROR_INVALID_HANDLE, inFolder, fail::kBadFileNumber},
      {ERROR_CRC, inFolder, fail::kDeviceIoError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureCode(c.err, c.path), c.code)
        << "error " << c.err << " on '" << c.path << "'";
}

TEST(Win32ErrorTest, ADeviceHeldOrMissingIsUnavailable) {
  EXPECT_EQ(deviceOpenCode(ERROR_ACCESS_DENIED, "\\\\.\\COM1"),
            fail::kDeviceUnavailable);
  EXPECT_EQ(deviceOpenCode(ERROR_FILE_NOT_FOUND, "\\\\.\\COM9"),
            fail::kDeviceUnavailable);
  EXPECT_EQ(deviceOpenCode(ERROR_PIPE_BUSY, "\\\\.\\pipe\\x"),
            fail::kDeviceUnavailable);
  EXPECT_EQ(deviceOpenCode(ERROR_INVALID_NAME, "\\\\.\\COM1"),
            fail::kBadFileName);
}

TEST(Win32ErrorTest, TheFolderOfAPathTakesBothSeparatorsAndTheDrive) {
  struct Case {
    std::string path;
    std::string folder;
    std::string name;
  } cases[] = {
      {"LASTCALL.ANS", ".", "LASTCALL.ANS"},
      {"C:\\BBS\\LASTCALL.ANS", "C:\\BBS", "LASTCALL.ANS"},
      {"C:/BBS/GEN/x.ans", "C:/BBS/GEN", "x.ans"},
      {"C:\\x.ans", "C:\\", "x.ans"},
      {"C:x.ans", "C:", "x.ans"},
      {"\\x.ans", "\\", "x.ans"},
      {"BBS\\\\x.ans", "BBS", "x.ans"},
      {"BBS\\GEN\\", "BBS", "GEN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(nameOf(c.path), c.name) << c.path;
  }
}

TEST(Win32ErrorTest, TellsDeviceNamesFromFileNames) {
  for (std::string device : {"NUL", "nul", "CON", "C:\\BBS\\NUL.TXT", "COM1",
                             "com4:", "LPT1", "AUX", "\\\\.\\COM12",
                             "\\\\.\\pipe\\door", "\\\\server\\pipe\\door",
                             "\\\\?\\pipe\\door"})
    EXPECT_TRUE(namesDevice(device)) << device;
  for (std::string file : {"LASTCALL.ANS", "C:\\BBS\\COM10", "COMX",
                           "C:\\CONSOLE.TXT", "NULL", "\\\\?\\C:\\BBS\\x.ans",
                           "\\\\server\\share\\x.ans"})
    EXPECT_FALSE(namesDevice(file)) << file;
}

TEST(Win32FilesTest, ReadsLinesWithEveryLineEndAndStopsAtAClosingCtrlZ) {
  const std::string longLine(64 * 1024 - 1, 'x');  // its CR LF spans chunks
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb\n\nc", {"a", "", "b", "", "c"}},
      {"last line without end", {"last line without end"}},
      {"", {}},
      {"\x1a", {}},
      // A Ctrl-Z ends the file only where nothing but line ends and Ctrl-Z
      // bytes follow it; elsewhere it is a byte of its line.
      {"a\r\n\x1a" "b\r\n", {"a", "\x1a" "b"}},
      {"ab\x1a" "cd\r\nef", {"ab\x1a" "cd", "ef"}},
      {"a\r\n\x1a\x1a\r\n\x1a", {"a"}},
      {std::string("\0\xff\x1b[0m\r\n", 8), {std::string("\0\xff\x1b[0m", 6)}},
      {longLine + "\r\ny", {longLine, "y"}},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    spit(dir / "f", c.bytes);
    EXPECT_EQ(readLines(at(dir, "f")), c.lines) << "bytes: " << c.bytes.substr(0, 20);
  }
}

TEST(Win32FilesTest, ReadingPastTheEndFailsWithAnEmptyLine) {
  ScratchFolder dir;
  spit(dir / "f", "only\r\n");
  Win32FileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(at(dir, "f"), &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_TRUE(in->atEnd());
  line = "stale";
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->close().ok());
  EXPECT_EQ(in->readLine(&line).code(), fail::kBadFileNumber);
}

TEST(Win32FilesTest, ALineLongerThanTheBoundFailsAsAFileCutShort) {
  ScratchFolder dir;
  spit(dir / "f", "first\r\n" + std::string(kMaxLineBytes + 1, 'x') +
                      "\r\nnever read\r\n");
  Win32FileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(at(dir, "f"), &in).ok());
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(line, "first");
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(in->atEnd());
  EXPECT_EQ(in->readLine(&line).code(), fail::kInputPastEnd);
}

TEST(Win32FilesTest, OpeningWhatIsNoReadableFileGivesItsCode) {
  ScratchFolder dir;
  spit(dir / "plain", "x");
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {at(dir, "missing"), fail::kFileNotFound},
      {at(dir, "no\\such\\folder\\file"), fail::kPathNotFound},
      {at(dir, "folder"), fail::kPathFileAccessError},
      {"", fail::kBadFileName},
      {std::string("a\0b", 3), fail::kBadFileName},
  };
  Win32FileSystem files;
  for (const Case& c : cases) {
    std::unique_ptr<InputFile> in;
    EXPECT_EQ(files.openRead(c.path, &in).code(), c.code) << c.path;
  }
}

TEST(Win32FilesTest, ReplacesTheOldFileOnlyWhenClosed) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), &out).ok());
  ASSERT_TRUE(out->write("new\r\n").ok());
  ASSERT_TRUE(out->write(std::string("list\x1a\0\n", 7)).ok());
  EXPECT_EQ(slurp(dir / "bull.ans"), "old");
  ASSERT_TRUE(out->close().ok());
  // Binary: every byte as written, no line end turned into another.
  EXPECT_EQ(slurp(dir / "bull.ans"), std::string("new\r\nlist\x1a\0\n", 12));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
  EXPECT_EQ(out->write("more").code(), fail::kBadFileNumber);
}

TEST(Win32FilesTest, AnewFileIsMadeWhereNoneWas) {
  ScratchFolder dir;
  Win32FileSystem files;
  ASSERT_TRUE(writeWhole(files, at(dir, "new.asc"), "made").ok());
  EXPECT_EQ(slurp(dir / "new.asc"), "made");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"new.asc"});
}

TEST(Win32FilesTest, AnAbandonedWriteLeavesTheOldFileWholeAndNoTemporary) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  Win32FileSystem files;
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), &out).ok());
    ASSERT_TRUE(out->write("half").ok());
    out->abandon();
  }
  {
    std::unique_ptr<OutputFile> dropped;
    ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), &dropped).ok());
    ASSERT_TRUE(dropped->write("never closed").ok());
  }
  EXPECT_EQ(slurp(dir / "bull.ans"), "old");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
}

TEST(Win32FilesTest, AFileKeepsItsIdentityUntilReplacedOrAppendedTo) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "list");
  Win32FileSystem files;
  FileIdentity first, again, replaced, appended;
  ASSERT_TRUE(files.identify(at(dir, "bull.ans"), &first).ok());
  ASSERT_TRUE(files.identify(at(dir, "bull.ans"), &again).ok());
  EXPECT_EQ(again, first);
  EXPECT_EQ(first.size, 4u);

  // The same bytes, but another file.
  ASSERT_TRUE(writeWhole(files, at(dir, "bull.ans"), "list").ok());
  ASSERT_TRUE(files.identify(at(dir, "bull.ans"), &replaced).ok());
  EXPECT_NE(replaced, first);

  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openAppend(at(dir, "bull.ans"), &out).ok());
  ASSERT_TRUE(out->write("x").ok());
  ASSERT_TRUE(out->close().ok());
  ASSERT_TRUE(files.identify(at(dir, "bull.ans"), &appended).ok());
  EXPECT_NE(appended, replaced);
  EXPECT_EQ(appended.size, 5u);
}

TEST(Win32FilesTest, AnOpenFileTellsTheIdentityItWasOpenedWith) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "list\r\n");
  Win32FileSystem files;
  std::unique_ptr<InputFile> in;
  ASSERT_TRUE(files.openRead(at(dir, "bull.ans"), &in).ok());
  FileIdentity before, opened;
  ASSERT_TRUE(files.identify(at(dir, "bull.ans"), &before).ok());
  // Another program moves the open file away and puts another in its place.
  ASSERT_TRUE(::MoveFileW(wideText(at(dir, "bull.ans")).c_str(),
                          wideText(at(dir, "moved.ans")).c_str()));
  ASSERT_TRUE(writeWhole(files, at(dir, "bull.ans"), "other\r\n").ok());
  ASSERT_TRUE(in->identify(&opened).ok());
  EXPECT_EQ(opened, before);
  std::string line;
  ASSERT_TRUE(in->readLine(&line).ok());
  EXPECT_EQ(line, "list");
  ASSERT_TRUE(in->close().ok());
  EXPECT_EQ(in->identify(&opened).code(), fail::kBadFileNumber);
}

TEST(Win32FilesTest, AFileThatStaysOpenElsewhereIsNotReplacedAndCountsAsInUse) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  Win32FileSystem files;
  std::unique_ptr<InputFile> reader;  // another node showing the bulletin
  ASSERT_TRUE(files.openRead(at(dir, "bull.ans"), &reader).ok());
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), &out).ok());
  ASSERT_TRUE(out->write("new").ok());
  EXPECT_EQ(out->close().code(), fail::kPathFileAccessError);
  reader.reset();
  EXPECT_EQ(slurp(dir / "bull.ans"), "old");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
  ASSERT_TRUE(writeWhole(files, at(dir, "bull.ans"), "new").ok());
  EXPECT_EQ(slurp(dir / "bull.ans"), "new");
}

TEST(Win32FilesTest, AConditionalReplacementIsMadeOnlyOverTheFileExpected) {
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
    ScratchFolder dir;
    const std::string path = at(dir, "bull.ans");
    Win32FileSystem files;
    FileIdentity seen;
    if (c.existsAtOpen) {
      spit(path, "old");
      ASSERT_TRUE(files.identify(path, &seen).ok());
    }
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(
        files.openWriteIfUnchanged(path, c.expectIt ? &seen : nullptr, &out).ok());
    ASSERT_TRUE(out->write("mine").ok());
    if (c.replacedMeanwhile) {
      ASSERT_TRUE(writeWhole(files, path, "theirs").ok());
    }
    Status closed = out->close();
    if (c.replaced) {
      EXPECT_TRUE(closed.ok());
      EXPECT_EQ(slurp(path), "mine");
    } else {
      EXPECT_EQ(closed.code(), fail::kFileAlreadyExists);
      EXPECT_NE(slurp(path), "mine");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
  }
}

TEST(Win32FilesTest, OnlyAFileOnADiskHasAnIdentity) {
  ScratchFolder dir;
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {at(dir, "missing"), fail::kFileNotFound},
      {at(dir, "no\\such\\folder\\file"), fail::kPathNotFound},
      {at(dir, "folder"), fail::kBadFileMode},
      {"NUL", fail::kBadFileMode},
      {"\\\\.\\pipe\\callroll-none", fail::kBadFileMode},
  };
  Win32FileSystem files;
  for (const Case& c : cases) {
    FileIdentity identity;
    EXPECT_EQ(files.identify(c.path, &identity).code(), c.code) << c.path;
  }
}

TEST(Win32FilesTest, ADeviceIsWrittenInPlace) {
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite("NUL", &out).ok());
  EXPECT_TRUE(out->write("gone").ok());
  EXPECT_TRUE(out->close().ok());
}

TEST(Win32FilesTest, ANamedPipeWithoutAFreeInstanceFailsAtOnce) {
  const std::wstring name = L"\\\\.\\pipe\\callroll-files-busy";
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE first = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(narrowText(name), &out).code(),
            fail::kPathFileAccessError);
  ::CloseHandle(first);
  ::CloseHandle(server);
}

TEST(Win32FilesTest, WritesThatCannotBeMadeGiveTheirCodes) {
  ScratchFolder dir;
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {at(dir, "no\\such\\folder\\file"), fail::kPathNotFound},
      {at(dir, "folder"), fail::kPathFileAccessError},
      {at(dir, "folder\\"), fail::kPathFileAccessError},
      {"", fail::kBadFileName},
  };
  Win32FileSystem files;
  for (const Case& c : cases) {
    std::unique_ptr<OutputFile> out;
    EXPECT_EQ(files.openWrite(c.path, &out).code(), c.code) << c.path;
  }
}

TEST(Win32FilesTest, AReadOnlyFileRefusesTheWrite) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  const std::wstring wide = wideText(at(dir, "bull.ans"));
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(at(dir, "bull.ans"), &out).code(),
            fail::kPermissionDenied);
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(slurp(dir / "bull.ans"), "old");
}

TEST(Win32FilesTest, AFileThatAnotherProgramHoldsIsInUse) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  HANDLE held = holdExclusively(at(dir, "bull.ans"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(at(dir, "bull.ans"), &out).code(),
            fail::kPathFileAccessError);
  std::unique_ptr<InputFile> in;
  EXPECT_EQ(files.openRead(at(dir, "bull.ans"), &in).code(),
            fail::kPathFileAccessError);
  ::CloseHandle(held);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
}

TEST(Win32FilesTest, AppendsGoToTheFileAtOnce) {
  ScratchFolder dir;
  spit(dir / "Callroll.Err", "first\r\n");
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openAppend(at(dir, "Callroll.Err"), &out).ok());
  ASSERT_TRUE(out->write("second\r\n").ok());
  EXPECT_EQ(slurp(dir / "Callroll.Err"), "first\r\nsecond\r\n");
  ASSERT_TRUE(out->close().ok());
  std::unique_ptr<OutputFile> fresh;
  ASSERT_TRUE(files.openAppend(at(dir, "new.err"), &fresh).ok());
  ASSERT_TRUE(fresh->write("x").ok());
  ASSERT_TRUE(fresh->close().ok());
  EXPECT_EQ(slurp(dir / "new.err"), "x");
}

TEST(Win32FilesTest, ALockHeldElsewhereTimesOutAndIsHadOnceReleased) {
  ScratchFolder dir;
  Win32FileSystem files;
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(files.lock(at(dir, "bull.lck"), 0, &first).ok());
  EXPECT_EQ(files.lock(at(dir, "bull.lck"), 0, &second).code(),
            fail::kDeviceTimeout);
  EXPECT_EQ(files.lock(at(dir, "bull.lck"), 20, &second).code(),
            fail::kDeviceTimeout);
  first.reset();
  EXPECT_TRUE(files.lock(at(dir, "bull.lck"), 0, &second).ok());
  EXPECT_TRUE(fs::exists(dir / "bull.lck"));
}

TEST(Win32FilesTest, ALockInAMissingFolderGivesPathNotFound) {
  ScratchFolder dir;
  Win32FileSystem files;
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(files.lock(at(dir, "nope\\bull.lck"), 0, &lock).code(),
            fail::kPathNotFound);
}

TEST(Win32FilesTest, ATemporaryNameTellsTheHostAndTheProcessOfItsWriter) {
  ScratchFolder dir;
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), &out).ok());
  std::string start = ".bull.ans." + hostInNames() + "." +
                      std::to_string(::GetCurrentProcessId()) + "-";
  std::vector<std::string> names = namesIn(dir);
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  ASSERT_TRUE(name.starts_with(start)) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  std::string count = name.substr(start.size(), name.size() - start.size() - 4);
  EXPECT_FALSE(count.empty()) << name;
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << name;
  out->abandon();
}

TEST(Win32FilesTest, ATemporaryOfAWriterThatIsGoneIsRemoved) {
  ScratchFolder dir;
  spit(dir / "bull.ans", "old");
  std::string stale = temporaryName("bull.ans", hostInNames(), goneProcessId());
  spit(dir / stale, "half");
  Win32FileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(at(dir, "bull.ans")).ok());
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"bull.ans"});
  EXPECT_EQ(slurp(dir / "bull.ans"), "old");
}

TEST(Win32FilesTest, ATemporaryOfAWriterThatHasExitedButIsStillHeldIsRemoved) {
  ScratchFolder dir;
  PROCESS_INFORMATION child = startChild(false);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  spit(dir / temporaryName("bull.ans", hostInNames(), child.dwProcessId), "half");
  Win32FileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(at(dir, "bull.ans")).ok());
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
}

TEST(Win32FilesTest, TemporariesOfRunningWritersOtherHostsAndOtherFilesAreLeft) {
  ScratchFolder dir;
  std::string host = hostInNames();
  DWORD gone = goneProcessId();
  PROCESS_INFORMATION running = startChild(true);
  std::vector<std::string> kept = {
      temporaryName("bull.ans", host, ::GetCurrentProcessId()),
      temporaryName("bull.ans", host, running.dwProcessId),
      temporaryName("bull.ans", "OTHER-" + host, gone),
      temporaryName("bull.asc", host, gone),
      ".bull.ans." + host + "." + std::to_string(gone) + ".tmp",
      ".bull.ans." + host + "." + std::to_string(gone) + "-1.tmp.bak",
      ".bull.ans." + host + ".x" + std::to_string(gone) + "-1.tmp",
      ".bull.ans." + host + "." + std::to_string(gone) + "-.tmp",
  };
  for (const std::string& name : kept) spit(dir / name, "half");
  std::string folderNamedSo = temporaryName("bull.ans", host, gone);
  fs::create_directory(dir.path() / folderNamedSo);
  kept.push_back(folderNamedSo);
  std::sort(kept.begin(), kept.end());

  Win32FileSystem files;
  Status status = files.removeStaleTemporaries(at(dir, "bull.ans"));
  ::TerminateProcess(running.hProcess, 0);
  ::WaitForSingleObject(running.hProcess, INFINITE);
  ::CloseHandle(running.hThread);
  ::CloseHandle(running.hProcess);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(namesIn(dir), kept);
}

TEST(Win32FilesTest, RemovingTemporariesInAFolderThatCannotBeListedGivesItsCode) {
  ScratchFolder dir;
  Win32FileSystem files;
  EXPECT_EQ(files.removeStaleTemporaries(at(dir, "nope\\bull.ans")).code(),
            fail::kPathNotFound);
}

}  // namespace
}  // namespace callroll
