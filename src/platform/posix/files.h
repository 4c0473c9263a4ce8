// Files on a POSIX file system.
//
// Lines are split by text_line_reader.h, which reads the file a
// chunk at a time; a FIFO or device is read without blocking, and one that
// sends nothing for ten seconds fails the read. openWrite never changes the
// file in place: the new contents go to a
// hidden temporary file in the same folder, which replaces the file by
// rename() when the writer is closed, so that after any failure, crash or
// kill the file is either its old or its new version. A symbolic link named
// as the target stays a link: the file it finally points to is replaced (and
// created when the link dangles), under the link rule of posix/safe_open.h,
// which also covers the error log and the lock file. A target that exists
// and is not a regular file (a device such as /dev/null, a FIFO) is written
// directly.
//
// A write in place or an append to what is no regular file (a FIFO, a
// terminal, a character device) is bounded as the caller's line is
// (writeGuarded of posix/waits.h): one that takes nothing for
// kWriteStallMs, or that a termination signal finds waiting, fails with
// fail::kDeviceTimeout. Writes to a regular file never wait.
//
// The lock is an flock() lock on an open file description, so two locks on
// one file exclude each other also within one process.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/folder_names.h"
#include "platform/posix/own_file_place.h"

namespace callroll {

// The identity of a file as stat() gives it: st_dev, st_ino, st_size and
// st_mtim.
FileIdentity identityOf(const struct stat& st);

class PosixFileSystem : public FileSystem {
 public:
  // A directory named as a file fails with fail::kPathFileAccessError; every
  // other failure carries the code of its errno (posix/error.h).
  Status openRead(const std::string& path,
                  std::unique_ptr<InputFile>* file) override;
  // Each file as openRead opens it (open and fstat), its close put off
  // to close many in one close_range() (deferred_closes.h), so that a
  // folder of small files costs its open, its status and its read each.
  void readEach(const std::vector<std::string>& paths,
                const EachOpened& each) override;

  // A file that exists keeps its permission bits (and, where the process may
  // set them, its owner and group); a new one gets 0666 less the umask. An
  // existing file that the process may not write fails with
  // fail::kPermissionDenied, as does a folder in which no file can be made.
  // The condition is tested by a stat() of the target right before the
  // rename.
  Status openWrite(const std::string& path, const WriteCondition& condition,
                   std::unique_ptr<OutputFile>* file) override;

  // Created with 0666 less the umask. Every write goes out whole before it
  // returns.
  Status openAppend(const std::string& path,
                    std::unique_ptr<OutputFile>* file) override;

  // stat() of the path (symbolic links followed): device, inode, size and
  // modification time in nanoseconds. Other failures carry the code of their
  // errno.
  Status identify(const std::string& path, FileIdentity* identity) override;
  // In file_places.cc.
  bool namesSameFile(const std::string& a, const std::string& b) override;
  Status canCreateIn(const std::string& path) override;

  // In temporaries.cc. One read of a folder serves the calls that look in
  // it in a row (FolderNames of folder_names.h), each asking its own
  // question: one findFiles, the stale temporaries of every path in it, one
  // findOrphanedNewFiles; each sees the folder as the first of those calls
  // read it. The names are taken from the folder in blocks of some
  // thousand, compared in place, and only a name of this host's temporary
  // file costs more (a test of its writer, and of the file). findFiles
  // takes the kind of each entry from a new read of the folder (the first
  // call after lock(), which starts every read afresh); a name it gives
  // from an earlier read costs a look at the entry, so that it gives only
  // the files that are still there.
  Status removeStaleTemporaries(const std::string& path) override;
  Status findFiles(const std::string& prefix,
                   std::vector<std::string>* paths) override;
  Status findOrphanedNewFiles(const std::string& prefix,
                              std::vector<std::string>* paths) override;

  // The lock file is created with 0660 less the umask. While the lock is held
  // elsewhere the call sleeps in a blocking flock() until the lock is free or
  // timeoutMs have passed (a time-out of 0 or less tries once): on Linux a
  // timer of the waiting thread's own ends the flock at the deadline with a
  // signal whose handler does not restart it; elsewhere, or where no timer
  // can be had, the lock is tried again after sleeps that grow to half a
  // second. A termination signal meanwhile (its handler restarts the flock)
  // does not end the wait. On a file system that refuses flock() on the file
  // and on its folder, the lock is the dot lock of own_file_lock.h at `path`
  // + ".own" (PosixOwnFilePlace), and the stale temporaries it names are
  // cleared once it is had.
  using FileSystem::lock;
  Status lock(const std::string& path, int timeoutMs,
              std::unique_ptr<FileLock>* lock, std::string* leftOver) override;

  // resolveLinks of posix/safe_open.h.
  Status resolve(const std::string& path, std::string* target) override;
  // A temporary file beside `path`, then link(): a file system without hard
  // links gets rename() after a test that nothing stands at `path`.
  Status writeNewFile(const std::string& path,
                      std::string_view contents) override;
  Status remove(const std::string& path) override;
  // link() and unlink(); a file system without hard links gets rename()
  // after a test that nothing stands at `to`.
  Status rename(const std::string& from, const std::string& to) override;
  // The host name (its first 64 characters, '/' made '_'), '.', the process
  // id.
  std::string writerName() override;

  // getcwd() and chdir(). Failures carry the code of their errno, but for
  // a path that names no folder (ENOTDIR): fail::kPathFileAccessError, and
  // for an empty name: fail::kBadFileName.
  Status currentFolder(std::string* folder) override;
  Status changeFolder(const std::string& folder) override;

 private:
  FolderNames folderNames_;
  PosixOwnFilePlace ownFiles_;
};

}  // namespace callroll
