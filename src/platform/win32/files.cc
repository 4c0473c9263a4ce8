#include "platform/win32/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/text_line_reader.h"
#include "platform/win32/error.h"
#include "platform/win32/file_writes.h"
#include "platform/win32/paths.h"
#include "platform/win32/waits.h"

namespace callroll {

namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest one wait for a lock held elsewhere lasts before the lock is
// asked for anew.
constexpr long long kLockSliceMs = 500;
// How long a replacement waits for a program that holds the target open
// without letting it be replaced (a virus scanner, a board copying it).
constexpr long long kReplaceRetryForMs = 1000;
constexpr DWORD kReplaceRetryMs = 50;
// A pipe read from that brings nothing for this long is stuck, not slow.
constexpr long long kPipeStallMs = 60000;
constexpr DWORD kPipeSliceMs = 50;
// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochSteps = 116444736000000000LL;

HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ::CreateFileW(wideText(path).c_str(), access, kShareAll, nullptr,
                       disposition, flags, nullptr);
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                   info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                  info.nFileSizeLow;
  std::int64_t steps =
      static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime)
           << 32) |
          info.ftLastWriteTime.dwLowDateTime) -
      kEpochSteps;
  identity.modifiedSeconds = steps / 10000000;
  identity.modifiedNanoseconds = (steps % 10000000) * 100;
  if (identity.modifiedNanoseconds < 0) {
    identity.modifiedNanoseconds += 1000000000;
    identity.modifiedSeconds -= 1;
  }
  return identity;
}

// The identity of an open handle; fail::kBadFileMode for anything but a
// file on a disk.
Status identifyHandle(HANDLE handle, const std::string& path,
                      FileIdentity* identity) {
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    return Status::Fail(fail::kBadFileMode);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return failureStatus(::GetLastError(), path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Status::Fail(fail::kBadFileMode);
  *identity = identityOf(info);
  return Status();
}

// The identity of whatever stands at `path` now, for the replacement's
// condition; false when nothing can be opened there (*missing tells whether
// nothing is there at all).
bool identityAt(const std::string& path, FileIdentity* identity,
                bool* missing) {
  *missing = false;
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    *missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return false;
  }
  Status known = identifyHandle(handle, path, identity);
  ::CloseHandle(handle);
  return known.ok();
}

// Reads at most `size` bytes; *count 0 at the end. A pipe is waited on in
// short slices, so that the read can give up when its writer stalls.
DWORD readSome(HANDLE handle, bool pipe, char* buffer, DWORD size,
               DWORD* count) {
  *count = 0;
  if (pipe) {
    long long lastProgress = monotonicMs();
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        DWORD err = ::GetLastError();
        return err == ERROR_BROKEN_PIPE ? 0 : err;
      }
      if (available > 0) {
        size = std::min(size, available);
        break;
      }
      if (monotonicMs() - lastProgress >= kPipeStallMs) return WAIT_TIMEOUT;
      // A run that is to end gives up on its writer as on a stalled one.
      if (waitFor(nullptr, kPipeSliceMs) == WaitResult::kTerminated)
        return WAIT_TIMEOUT;
    }
  }
  if (!::ReadFile(handle, buffer, size, count, nullptr)) {
    DWORD err = ::GetLastError();
    *count = 0;
    return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : err;
  }
  return 0;
}

int readCode(DWORD err, const std::string& path) {
  return err == WAIT_TIMEOUT ? fail::kDeviceTimeout : failureCode(err, path);
}

class Win32InputFile : public InputFile {
 public:
  // `type` is the handle's GetFileType(); `opened`, when known, what
  // GetFileInformationByHandle told of a file on a disk at the open.
  Win32InputFile(HANDLE handle, std::string path, DWORD type,
                 const BY_HANDLE_FILE_INFORMATION* opened)
      : handle_(handle),
        path_(std::move(path)),
        type_(type),
        opened_(opened != nullptr ? *opened : BY_HANDLE_FILE_INFORMATION{}),
        openedKnown_(opened != nullptr),
        reader_([this](char* into, size_t room) { return read(into, room); }) {}
  ~Win32InputFile() override { close(); }

  bool atEnd() override { return closed_ || reader_.atEnd(); }

  Status readLine(std::string* line) override {
    line->clear();
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    return reader_.readLine(
        line, [this] { return Status::Fail(readCode(error_, path_)); });
  }

  Status identify(FileIdentity* identity) override {
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    if (type_ != FILE_TYPE_DISK) return Status::Fail(fail::kBadFileMode);
    // Before the first read the open's own look serves: a change since then
    // is a change after the identity, which the identity's user then sees.
    if (!openedKnown_ || readYet_)
      return identifyHandle(handle_, path_, identity);
    *identity = identityOf(opened_);
    return Status();
  }

  Status close() override {
    if (closed_) return Status();
    closed_ = true;
    reader_.release();
    if (!::CloseHandle(handle_)) return failureStatus(::GetLastError(), path_);
    return Status();
  }

 private:
  // The line reader's source: bytes read, 0 at the end, -1 on an error
  // (then error_ is set).
  std::ptrdiff_t read(char* into, size_t room) {
    readYet_ = true;
    DWORD count = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(room, MAXDWORD));
    DWORD err = readSome(handle_, type_ == FILE_TYPE_PIPE, into, size, &count);
    if (err != 0) {
      error_ = err;
      return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
  }

  HANDLE handle_;
  std::string path_;
  DWORD type_;
  BY_HANDLE_FILE_INFORMATION opened_;
  bool openedKnown_;
  bool readYet_ = false;
  DWORD error_ = 0;
  bool closed_ = false;
  TextLineReader reader_;
};

// One writer for the three ways a file is written: through a temporary file
// that replaces the target on close (tempPath_ set), or straight into the
// file (an append, or a device).
class Win32OutputFile : public OutputFile {
 public:
  Win32OutputFile(HANDLE handle, std::string path, std::string tempPath = {},
                  WriteCondition condition = {})
      : handle_(handle),
        path_(std::move(path)),
        tempPath_(std::move(tempPath)),
        condition_(condition) {}
  ~Win32OutputFile() override { abandon(); }

  Status write(std::string_view bytes) override {
    if (done_) return Status::Fail(fail::kBadFileNumber);
    DWORD err = writeAllOrError(handle_, bytes);
    onDisk_ = false;
    return err == 0 ? Status() : failureStatus(err, path_);
  }

  Status sync() override {
    if (done_) return given_;
    if (tempPath_.empty() || ::FlushFileBuffers(handle_)) {
      onDisk_ = true;
      return Status();
    }
    done_ = true;
    given_ = giveUp(::GetLastError());
    return given_;
  }

  Status close() override {
    if (done_) return given_;
    done_ = true;
    if (tempPath_.empty()) {
      if (!::CloseHandle(handle_))
        return failureStatus(::GetLastError(), path_);
      return Status();
    }
    // The new contents must be on the disk before the move makes them the
    // file, or a crash could leave an empty file under the old name.
    if (!onDisk_ && !::FlushFileBuffers(handle_))
      return giveUp(::GetLastError());
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return giveUp(::GetLastError());
    if (!targetAsExpected()) {
      ::DeleteFileW(wideText(tempPath_).c_str());
      return Status::Fail(fail::kFileAlreadyExists);
    }
    return replaceTarget();
  }

  void abandon() override {
    if (done_) return;
    done_ = true;
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!tempPath_.empty()) ::DeleteFileW(wideText(tempPath_).c_str());
  }

 private:
  bool targetAsExpected() const {
    if (condition_.isAnything()) return true;
    FileIdentity now;
    bool missing = false;
    if (!identityAt(path_, &now, &missing))
      return condition_.metBy(missing, nullptr);
    return condition_.metBy(false, &now);
  }

  // A program that has the target open without FILE_SHARE_DELETE keeps it
  // from being replaced for as long as it holds it: a short while is waited
  // for, then the file counts as in use.
  Status replaceTarget() {
    std::wstring from = wideText(tempPath_);
    std::wstring to = wideText(path_);
    long long deadline = monotonicMs() + kReplaceRetryForMs;
    for (;;) {
      if (::MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Status();
      DWORD err = ::GetLastError();
      bool held = err == ERROR_SHARING_VIOLATION ||
                  err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
      if (!held || monotonicMs() >= deadline) {
        ::DeleteFileW(from.c_str());
        // The target was found writable when it was opened, so a refusal
        // now is another program holding it.
        if (err == ERROR_ACCESS_DENIED) err = ERROR_SHARING_VIOLATION;
        return failureStatus(err, path_);
      }
      ::Sleep(kReplaceRetryMs);
    }
  }

  Status giveUp(DWORD err) {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    ::DeleteFileW(wideText(tempPath_).c_str());
    return failureStatus(err, path_);
  }

  HANDLE handle_;
  std::string path_;
  std::string tempPath_;
  WriteCondition condition_;
  bool done_ = false;
  bool onDisk_ = false;  // synced, and nothing written since
  Status given_;         // why sync gave the file up
};

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE handle) : handle_(handle) {}
  ~Win32FileLock() override {
    OVERLAPPED whole = {};
    ::UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

// Takes the lock of the whole file on `handle` (opened for overlapped I/O)
// by the deadline. A request that must wait is waited on in the kernel, a
// slice at a time: Windows completes it as soon as the lock is free. One
// not completed within its slice is cancelled and asked anew; a lock
// reported granted only after the cancel is let go again, for a system that
// never completes a waiting request (wine) reports it so too, and the next
// request, made anew, is granted at once once the lock is free. At the
// deadline one last request that does not wait. A console event does not
// shorten the wait: the holder is normally done in milliseconds. Returns 0,
// WAIT_TIMEOUT when the lock is held elsewhere until the deadline, or the
// error of a lock that cannot be had at all.
DWORD waitForLock(HANDLE handle, HANDLE event, long long deadline) {
  for (;;) {
    const long long left = std::max(deadline - monotonicMs(), 0LL);
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
    if (left == 0) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED whole = {};
    whole.hEvent = event;
    ::ResetEvent(event);
    DWORD err = ::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)
                    ? 0
                    : ::GetLastError();
    DWORD done = 0;
    if (err == ERROR_IO_PENDING &&
        ::WaitForSingleObject(
            event, static_cast<DWORD>(std::min(left, kLockSliceMs))) ==
            WAIT_OBJECT_0) {
      err = ::GetOverlappedResult(handle, &whole, &done, FALSE)
                ? 0
                : ::GetLastError();
    } else if (err == ERROR_IO_PENDING) {
      ::CancelIoEx(handle, &whole);
      if (::GetOverlappedResult(handle, &whole, &done, TRUE)) {
        OVERLAPPED again = {};
        ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &again);
      }
      err = ERROR_LOCK_VIOLATION;
    }
    if (err != ERROR_LOCK_VIOLATION) return err;
    if (left == 0) return WAIT_TIMEOUT;
  }
}

// A device is written where it is; a file put in its place would not reach
// it.
Status openInPlace(const std::string& path, std::unique_ptr<OutputFile>* file) {
  HANDLE handle = openHandle(path, GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  *file = std::make_unique<Win32OutputFile>(handle, path);
  return Status();
}

// The temporary file beside `path`: its name tells what it replaces and
// which process of which computer writes it.
HANDLE createTemporary(const std::string& path, std::string* tempPath,
                       DWORD* err) {
  static unsigned counter = 0;
  std::string prefix = folderPrefix(path) + temporaryPrefix(path);
  for (int tries = 0; tries < 100; ++tries) {
    *tempPath = prefix + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++counter) + ".tmp";
    HANDLE handle =
        ::CreateFileW(wideText(*tempPath).c_str(), GENERIC_WRITE, kShareAll,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    *err = ::GetLastError();
    if (*err != ERROR_FILE_EXISTS && *err != ERROR_ALREADY_EXISTS)
      return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

Status Win32FileSystem::openRead(const std::string& path,
                                 std::unique_ptr<InputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  HANDLE handle =
      openHandle(path, GENERIC_READ, OPEN_EXISTING,
                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  // Only a file on a disk can be a folder; its look at the open serves
  // its identity too.
  const DWORD type = ::GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info;
  const bool known =
      type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return Status::Fail(fail::kPathFileAccessError);
  }
  *file = std::make_unique<Win32InputFile>(handle, path, type,
                                           known ? &info : nullptr);
  return Status();
}

Status Win32FileSystem::openWrite(const std::string& path,
                                  const WriteCondition& condition,
                                  std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (path.back() == '\\' || path.back() == '/')
    return Status::Fail(fail::kPathFileAccessError);
  if (namesDevice(path)) return openInPlace(path, file);

  DWORD attributes = ::GetFileAttributesW(wideText(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return Status::Fail(fail::kPathFileAccessError);
    // Windows refuses to write or replace a read-only file, whoever asks.
    if (attributes & FILE_ATTRIBUTE_READONLY)
      return Status::Fail(fail::kPermissionDenied);
    // The move would replace a file that the user may not write; the write
    // must be refused as an open in place would be.
    HANDLE probe = openHandle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (probe == INVALID_HANDLE_VALUE)
      return failureStatus(::GetLastError(), path);
    bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    if (!disk) return openInPlace(path, file);
  } else {
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return failureStatus(err, path);
  }

  std::string tempPath;
  DWORD err = ERROR_FILE_EXISTS;
  HANDLE handle = createTemporary(path, &tempPath, &err);
  if (handle == INVALID_HANDLE_VALUE) return failureStatus(err, path);
  *file = std::make_unique<Win32OutputFile>(handle, path, tempPath, condition);
  return Status();
}

Status Win32FileSystem::openAppend(const std::string& path,
                                   std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  HANDLE handle = openHandle(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  *file = std::make_unique<Win32OutputFile>(handle, path);
  return Status();
}

Status Win32FileSystem::identify(const std::string& path,
                                 FileIdentity* identity) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (namesDevice(path)) return Status::Fail(fail::kBadFileMode);
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  Status known = identifyHandle(handle, path, identity);
  ::CloseHandle(handle);
  return known;
}

Status Win32FileSystem::lock(const std::string& path, int timeoutMs,
                             std::unique_ptr<FileLock>* lock,
                             std::string* leftOver) {
  if (leftOver) leftOver->clear();
  if (Status name = checkName(path); !name.ok()) return name;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED;
  HANDLE handle =
      openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, kFlags);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    handle = openHandle(path, GENERIC_READ, OPEN_EXISTING, kFlags);
  if (handle == INVALID_HANDLE_VALUE)
    return failureStatus(::GetLastError(), path);
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD err =
      event ? waitForLock(handle, event, monotonicMs() + std::max(timeoutMs, 0))
            : ::GetLastError();
  if (event) ::CloseHandle(event);
  if (err == 0) {
    *lock = std::make_unique<Win32FileLock>(handle);
    return Status();
  }
  ::CloseHandle(handle);
  if (err == WAIT_TIMEOUT) return Status::Fail(fail::kDeviceTimeout);
  return failureStatus(err, path);
}

Status Win32FileSystem::currentFolder(std::string* folder) {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return failureStatus(::GetLastError(), ".");
  std::wstring buffer(size, L'\0');
  DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size)
    return failureStatus(::GetLastError(), ".");
  buffer.resize(length);
  *folder = narrowText(buffer);
  return Status();
}

Status Win32FileSystem::changeFolder(const std::string& folder) {
  if (Status name = checkName(folder); !name.ok()) return name;
  if (folder.empty()) return Status::Fail(fail::kBadFileName);
  if (::SetCurrentDirectoryW(wideText(folder).c_str())) return Status();
  DWORD err = ::GetLastError();
  // The folder itself is what is missing or no folder, whatever its parent.
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
    return Status::Fail(fail::kPathNotFound);
  if (err == ERROR_DIRECTORY) return Status::Fail(fail::kPathFileAccessError);
  return failureStatus(err, folder);
}

}  // namespace callroll
