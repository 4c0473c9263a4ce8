// Files on a Windows file system.
//
// Files are opened in binary mode: bytes are read and written unchanged,
// and every handle the door opens lets other programs read, write, rename
// and delete the file meanwhile, so that a board showing a bulletin never
// keeps the door from replacing it, nor the other way round.
//
// Lines are split by text_line_reader.h, which reads the file a
// chunk at a time; a pipe that brings nothing for a minute fails the read,
// and so does one still waited on at a console control event
// (win32/waits.h).
// openWrite never changes the file in place: the new contents go to a
// temporary file ".<name>.<host>.<process id>-<n>.tmp" in the same folder
// (host: the computer name, its letters, digits and '-' kept and '_' for any
// other character), which is flushed to the disk and then moved over the
// file (MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
// when the writer is closed, so that after any failure, crash or kill the
// file is either its old or its new version. A target that names a device
// (namesDevice in win32/paths.h: CON, NUL, COM1, a named pipe) is written
// directly. A device is never opened in a way that can wait: a named pipe
// without a free instance fails at once.
//
// The identity of a file is its volume serial number (device), its file
// index (inode), its size and its last-write time (in 100 ns steps).
//
// The lock is a LockFileEx lock of the whole lock file, taken on a handle of
// its own, so two locks on one file exclude each other also within one
// process. A lock held elsewhere is waited for in the kernel (an overlapped
// LockFileEx, asked for anew every half second), until it is free or the
// time-out has passed.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace callroll {

class Win32FileSystem : public FileSystem {
 public:
  // A folder named as a file fails with fail::kPathFileAccessError; every
  // other failure carries the code of its Windows error (win32/error.h).
  // The look at a file on a disk that tells a folder at the open serves the
  // file's identity until its first read, so that a small file is opened,
  // looked at, read and closed with one call each (and its kind asked).
  Status openRead(const std::string& path,
                  std::unique_ptr<InputFile>* file) override;

  // An existing file that may not be written (read-only, or denied to the
  // user) fails with fail::kPermissionDenied, as does a folder in which no
  // file can be made. One that another program holds without sharing fails
  // with fail::kPathFileAccessError. Windows replaces no file that is open,
  // whatever it shares: a target that any program (another node showing it)
  // has open at the close makes close try again for up to a second, then
  // fail with fail::kPathFileAccessError and leave the target as it was.
  // The condition is tested on the target's identity right before the move.
  Status openWrite(const std::string& path, const WriteCondition& condition,
                   std::unique_ptr<OutputFile>* file) override;

  // Every write goes to the end of the file (FILE_APPEND_DATA) and out whole
  // before it returns.
  Status openAppend(const std::string& path,
                    std::unique_ptr<OutputFile>* file) override;

  // Opens the path for its attributes only. A device path fails with
  // fail::kBadFileMode without being opened.
  Status identify(const std::string& path, FileIdentity* identity) override;
  // In file_places.cc.
  bool namesSameFile(const std::string& a, const std::string& b) override;
  Status canCreateIn(const std::string& path) override;

  // While the lock is held elsewhere the call sleeps in short blocking waits
  // until timeoutMs have passed (a time-out of 0 or less tries once; a
  // console control event does not end the wait), and then fails with
  // fail::kDeviceTimeout. A lock file that may only be read still serves.
  // Windows has no dot lock: *leftOver stays empty.
  using FileSystem::lock;
  Status lock(const std::string& path, int timeoutMs,
              std::unique_ptr<FileLock>* lock, std::string* leftOver) override;

  // In temporaries.cc, with findFiles: each reads its folder on its own.
  // Lists the target's folder (FindFirstFileW) and deletes each plain file
  // named as a temporary of `path` by this computer whose process has exited
  // or is gone; a file of this process, of a process that may not be looked
  // at, a folder, a link or a junction is left. A device target has none.
  Status removeStaleTemporaries(const std::string& path) override;
  Status findFiles(const std::string& prefix,
                   std::vector<std::string>* paths) override;
  // Each temporary names its writer's process id; the host is in the new
  // file's name. A temporary never has its name as well: the new file takes
  // it by a move.
  Status findOrphanedNewFiles(const std::string& prefix,
                              std::vector<std::string>* paths) override;

  // GetFinalPathNameByHandle of the file; a file that cannot be opened (one
  // still missing) is named as given.
  Status resolve(const std::string& path, std::string* target) override;
  // A temporary file beside `path`, then MoveFileEx without replacing.
  Status writeNewFile(const std::string& path,
                      std::string_view contents) override;
  Status remove(const std::string& path) override;
  // MoveFileEx without replacing.
  Status rename(const std::string& from, const std::string& to) override;
  // The computer name (hostPart), '.', the process id.
  std::string writerName() override;

  // GetCurrentDirectoryW and SetCurrentDirectoryW.
  Status currentFolder(std::string* folder) override;
  Status changeFolder(const std::string& folder) override;
  // The "\\?\" form of the working folder and `name` (in file_places.cc),
  // which Windows takes for a file even where the name is a device's.
  std::string fileInWorkingFolder(const std::string& name) override;
};

}  // namespace callroll
