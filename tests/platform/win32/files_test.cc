/*
 * Runs the shared FileCases suite against the Windows file layer, then tests what is particular to
 * Windows: error codes, path splitting, device names, sharing between programs and leftover
 * temporaries. A write goes to a temporary beside its target and replaces the target at close, so
 * several tests list the scratch folder to see what is left. The temporary's name carries the
 * writer's host and process id. The helpers therefore rebuild such names from this computer's name
 * and from the ids of children that are running or have ended, and removeStaleTemporaries has to
 * tell them apart.
 */
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_cases.h"
#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;

std::string at(const ScratchFolder& dir, const std::string& name) {
  return (dir / name).string();
}

// The file layer of Windows on the scratch folder's disk.
struct Win32Side {
  static constexpr const char* kName = "FileSystem";
  using Files = Win32FileSystem;
  // NUL exists on Windows, while no test here creates the pipe, so the list pairs a device that
  // opens with one that is missing.
  static std::vector<std::string> devices() {
    return {"NUL", "\\\\.\\pipe\\callroll-none"};
  }
  static bool writesWhateverThePermissions() { return false; }
};

}  // namespace

namespace file_cases {
// The macro refers to names that the suite generated in its own namespace, so it has to expand
// inside file_cases. That is why the unnamed namespace is closed above and opened again below.
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FileCases, ::testing::Types<Win32Side>,
                               SideName);
}  // namespace file_cases

namespace {

using file_cases::writeThrough;

// A handle on `path` that shares nothing, as a program that wants a file
// for itself opens it.
HANDLE holdExclusively(const std::string& path) {
  // Share mode 0 makes a later open fail with a sharing violation until this handle is closed. The
  // caller checks for INVALID_HANDLE_VALUE and closes the handle.
  return ::CreateFileW(wideText(path).c_str(), GENERIC_READ, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The computer name as temporary names carry it: letters, digits and '-'
// kept, '_' for any other character.
std::string hostInNames() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Going in, the size counts the terminating null; coming out, it is the length without it, so
  // the loop below covers just the name.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  EXPECT_TRUE(::GetComputerNameW(name, &size));
  std::string host;
  for (DWORD i = 0; i < size; ++i) {
    wchar_t c = name[i];
    // Only the ASCII ranges count as letters and digits. A dot is replaced too, which keeps it
    // free to separate the fields of a temporary's name: "BBS.ONE" becomes "BBS_ONE".
    bool safe = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                (c >= L'0' && c <= L'9') || c == L'-';
    host += safe ? static_cast<char>(c) : '_';
  }
  return host;
}

// A short child process, started (suspended when asked, so that it keeps
// running until ended) and its process information handed back.
PROCESS_INFORMATION startChild(bool suspended) {
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // literal.
  std::wstring command = L"cmd.exe /c exit";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. If the start fails, the caller sees the zeroed structure.
  EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               suspended ? CREATE_SUSPENDED : 0, nullptr,
                               nullptr, &startup, &child));
  // Both handles in the structure now belong to the caller, who has to close them.
  return child;
}

// The id of a process that ran and is gone, no handle on it left open.
DWORD goneProcessId() {
  PROCESS_INFORMATION child = startChild(false);
  // Closing a handle does not end a process, so without this wait the id could still belong to a
  // running child.
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return child.dwProcessId;
}

// For target "bull.ans", host "NODE1" and pid 4321 this gives ".bull.ans.NODE1.4321-1.tmp". The
// number after the '-' is the writer's count, fixed at 1 here.
std::string temporaryName(const std::string& target, const std::string& host,
                          DWORD pid) {
  return "." + target + "." + host + "." + std::to_string(pid) + "-1.tmp";
}

// The code depends on the path as well as on the error. ERROR_FILE_NOT_FOUND means a missing file
// if the folder exists, a missing path if it does not, and a bad name if the path is empty.
// ERROR_ACCESS_DENIED on a folder is an access error and not a lack of permission.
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

// Devices have a mapping of their own: access denied and pipe busy, which failureCode reports as
// permission and access errors, both mean here that the device is unavailable. A malformed name
// stays a bad file name.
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

// A bare name lies in ".". A root keeps its separator, since "C:" alone means the current folder
// of that drive and not its root. Doubled and trailing separators are dropped, so "BBS\GEN\"
// splits into "BBS" and "GEN".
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

// Reserved names count in either case, in any folder, and with an extension or a colon after them.
TEST(Win32ErrorTest, TellsDeviceNamesFromFileNames) {
  for (std::string device :
       {"NUL", "nul", "CON", "C:\\BBS\\NUL.TXT", "COM1", "com4:", "LPT1", "AUX",
        "\\\\.\\COM12", "\\\\.\\pipe\\door", "\\\\server\\pipe\\door",
        "\\\\?\\pipe\\door"})
    EXPECT_TRUE(namesDevice(device)) << device;
  // Near misses: COM10 has two digits and lacks the device prefix, CONSOLE and NULL merely begin
  // like a device, and the last two are a long-path file and a file on a share.
  for (std::string file :
       {"LASTCALL.ANS", "C:\\BBS\\COM10", "COMX", "C:\\CONSOLE.TXT", "NULL",
        "\\\\?\\C:\\BBS\\x.ans", "\\\\server\\share\\x.ans"})
    EXPECT_FALSE(namesDevice(file)) << file;
}

TEST(Win32FilesTest, AFileThatStaysOpenElsewhereIsNotReplacedAndCountsAsInUse) {
  ScratchFolder dir;
  writeWholeFile(dir / "bull.ans", "old");
  Win32FileSystem files;
  std::unique_ptr<InputFile> reader;  // another node showing the bulletin
  ASSERT_TRUE(files.openRead(at(dir, "bull.ans"), &reader).ok());
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), {}, &out).ok());
  ASSERT_TRUE(out->write("new").ok());
  // Opening and writing succeeded because the bytes went to a temporary. The reader's handle gets
  // in the way only here, where the temporary should take the target's place.
  EXPECT_EQ(out->close().code(), fail::kPathFileAccessError);
  reader.reset();
  EXPECT_EQ(readWholeFile(dir / "bull.ans"), "old");
  // The failed close also took its temporary away. With the reader gone, the same write now goes
  // through.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
  ASSERT_TRUE(writeThrough(files, at(dir, "bull.ans"), "new").ok());
  EXPECT_EQ(readWholeFile(dir / "bull.ans"), "new");
}

// NUL is no entry in a folder, so no finished temporary could be renamed over it. The bytes have
// to go straight to the device, which discards them.
TEST(Win32FilesTest, ADeviceIsWrittenInPlace) {
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite("NUL", {}, &out).ok());
  EXPECT_TRUE(out->write("gone").ok());
  EXPECT_TRUE(out->close().ok());
}

TEST(Win32FilesTest, ANamedPipeWithoutAFreeInstanceFailsAtOnce) {
  const std::wstring name = L"\\\\.\\pipe\\callroll-files-busy";
  // One instance is the limit. The first client takes it, and a second open then gets
  // ERROR_PIPE_BUSY from Windows.
  HANDLE server =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The pipe is inbound, from client to server, so a client may open it for writing only.
  HANDLE first = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(narrowText(name), {}, &out).code(),
            fail::kPathFileAccessError);
  ::CloseHandle(first);
  ::CloseHandle(server);
}

TEST(Win32FilesTest, AFileThatAnotherProgramHoldsIsInUse) {
  ScratchFolder dir;
  writeWholeFile(dir / "bull.ans", "old");
  HANDLE held = holdExclusively(at(dir, "bull.ans"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  // Here the open itself fails, whereas a file held by a reader from openRead lets the open pass
  // and fails at close.
  EXPECT_EQ(files.openWrite(at(dir, "bull.ans"), {}, &out).code(),
            fail::kPathFileAccessError);
  std::unique_ptr<InputFile> in;
  EXPECT_EQ(files.openRead(at(dir, "bull.ans"), &in).code(),
            fail::kPathFileAccessError);
  ::CloseHandle(held);
  // The refused write must not leave a temporary behind.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
}

TEST(Win32FilesTest, ATemporaryNameTellsTheHostAndTheProcessOfItsWriter) {
  ScratchFolder dir;
  Win32FileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(at(dir, "bull.ans"), {}, &out).ok());
  std::string start = ".bull.ans." + hostInNames() + "." +
                      std::to_string(::GetCurrentProcessId()) + "-";
  std::vector<std::string> names = namesIn(dir.path());
  // The target does not exist before close, so the temporary is the one entry. The size has to be
  // asserted because names[0] is read next.
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  ASSERT_TRUE(name.starts_with(start)) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  // The 4 is the length of ".tmp". From ".bull.ans.NODE1.4321-7.tmp" this cuts out "7". The length
  // cannot wrap below zero, because start ends in '-' and so cannot overlap the ending.
  std::string count = name.substr(start.size(), name.size() - start.size() - 4);
  EXPECT_FALSE(count.empty()) << name;
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << name;
  out->abandon();
}

TEST(Win32FilesTest, ATemporaryOfAWriterThatIsGoneIsRemoved) {
  ScratchFolder dir;
  writeWholeFile(dir / "bull.ans", "old");
  std::string stale = temporaryName("bull.ans", hostInNames(), goneProcessId());
  writeWholeFile(dir / stale, "half");
  Win32FileSystem files;
  EXPECT_TRUE(files.removeStaleTemporaries(at(dir, "bull.ans")).ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"bull.ans"});
  EXPECT_EQ(readWholeFile(dir / "bull.ans"), "old");
}

// Windows keeps an ended process's object while a handle on it is open, so its id can still be
// found. Removal must therefore ask whether the process has exited, not merely whether the id
// exists.
TEST(Win32FilesTest, ATemporaryOfAWriterThatHasExitedButIsStillHeldIsRemoved) {
  ScratchFolder dir;
  PROCESS_INFORMATION child = startChild(false);
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
  writeWholeFile(
      dir / temporaryName("bull.ans", hostInNames(), child.dwProcessId),
      "half");
  Win32FileSystem files;
  // This has to run before the child's handles are closed, or the case would be the same as the
  // previous test's.
  EXPECT_TRUE(files.removeStaleTemporaries(at(dir, "bull.ans")).ok());
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  // No bull.ans was ever written: removal works without the target being there.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST(Win32FilesTest,
     TemporariesOfRunningWritersOtherHostsAndOtherFilesAreLeft) {
  ScratchFolder dir;
  std::string host = hostInNames();
  DWORD gone = goneProcessId();
  PROCESS_INFORMATION running = startChild(true);
  // The first two writers are alive, the third name is another host's and the fourth another
  // target's. The rest differ from the pattern in one place: no count, an extra ending, a letter
  // before the process id, an empty count.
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
  for (const std::string& name : kept) writeWholeFile(dir / name, "half");
  // This name fits the pattern of a removable temporary in full, but it belongs to a folder, and
  // folders stay.
  std::string folderNamedSo = temporaryName("bull.ans", host, gone);
  fs::create_directory(dir.path() / folderNamedSo);
  kept.push_back(folderNamedSo);
  // Vectors compare element by element, so the expected names have to be in sorted order, as the
  // listing is.
  std::sort(kept.begin(), kept.end());

  Win32FileSystem files;
  // The suspended child must still exist during this call, so the status is kept and checked after
  // the child has been ended.
  Status status = files.removeStaleTemporaries(at(dir, "bull.ans"));
  ::TerminateProcess(running.hProcess, 0);
  ::WaitForSingleObject(running.hProcess, INFINITE);
  ::CloseHandle(running.hThread);
  ::CloseHandle(running.hProcess);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(namesIn(dir.path()), kept);
}

// Windows takes COM3.Def for the device COM3 in any folder; by the path
// fileInWorkingFolder gives, the port-address files are read as files.
TEST(Win32FilesTest, APortAddressFileOfTheWorkingFolderIsReadAsAFile) {
  ScratchFolder dir;
  Win32FileSystem files;
  // The working folder belongs to the whole process. It is put back at the end, before the scratch
  // folder is removed, because Windows does not delete a process's current folder.
  std::string before;
  ASSERT_TRUE(files.currentFolder(&before).ok());
  ASSERT_TRUE(files.changeFolder(dir.path().string()).ok());
  std::string folder;
  ASSERT_TRUE(files.currentFolder(&folder).ok());
  for (const char* name : {"Com3.Def", "Com4.Def", "x.ans"}) {
    SCOPED_TRACE(name);
    const std::string path = files.fileInWorkingFolder(name);
    EXPECT_EQ(path, "\\\\?\\" + folder + "\\" + name);
    // CREATE_NEW fails if the name exists, so success shows that a fresh file was made.
    HANDLE handle =
        ::CreateFileW(wideText(path).c_str(), GENERIC_WRITE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(handle, "1004\r\n1006\r\n", 12, &written, nullptr);
    ::CloseHandle(handle);
    std::unique_ptr<InputFile> in;
    ASSERT_TRUE(files.openRead(path, &in).ok());
    std::string line;
    ASSERT_TRUE(in->readLine(&line).ok());
    EXPECT_EQ(line, "1004");
    ASSERT_TRUE(in->readLine(&line).ok());
    EXPECT_EQ(line, "1006");
    // The last CR LF ends the second line and does not begin an empty third one.
    EXPECT_TRUE(in->atEnd());
    FileIdentity identity;
    EXPECT_TRUE(in->identify(&identity).ok());
    // The reader is closed before the delete, since an open handle can keep the name in the
    // folder. The delete needs the prefixed path too, or it would mean the device.
    in.reset();
    ::DeleteFileW(wideText(path).c_str());
  }
  ASSERT_TRUE(files.changeFolder(before).ok());
}

TEST(Win32FilesTest,
     RemovingTemporariesInAFolderThatCannotBeListedGivesItsCode) {
  ScratchFolder dir;
  Win32FileSystem files;
  // A missing target is no error, but a missing folder is, as it cannot be listed.
  EXPECT_EQ(files.removeStaleTemporaries(at(dir, "nope\\bull.ans")).code(),
            fail::kPathNotFound);
}

}  // namespace
}  // namespace callroll
