// The services through which the program touches the outside world.
//
// Every interface here is abstract and implemented three times: for POSIX
// (posix/platform.h: Linux and other Unix systems), for Windows
// (win32/platform.h), and in memory by the fake of fake/platform.h that the
// tests run the core against. native_platform.h names the system a build of
// the program uses. The core never calls the operating system itself.
//
// Every operation that can fail returns a Status whose code is one of the
// `fail` codes of status.h; the same kind of failure gives the same code on
// every implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace callroll {

// What tells one version of a file from another: the file's device and
// inode, its size and the time its contents last changed. On POSIX these are
// st_dev, st_ino, st_size and st_mtim; on Windows the volume serial number,
// the file index, the size and the last-write time (to 100 ns); the fake
// numbers its versions (fake/platform.h). A file replaced through
// FileSystem::openWrite is a new file with an identity of its own.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An exclusive advisory lock, held until the object is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
  // Whether the lock is still this holder's. A lock of the system (flock,
  // LockFileEx) stays so until it is released; the own file of a file
  // system without locks (own_file_lock.h) can be taken over by a run that
  // found it stale while its holder was stalled.
  virtual bool held() { return true; }
};

// What may stand at a path when FileSystem::openWrite's new contents
// replace it: anything, no file at all, or only the file of `identity`,
// unchanged (as a writer that read it first wants, so that it never writes
// over what another writer put there since). The same on every platform.
struct WriteCondition {
  enum class Kind {
    kAnything,   // whatever stands there, or nothing
    kMissing,    // no file
    kUnchanged,  // the regular file of `identity`
  };
  Kind kind = Kind::kAnything;
  FileIdentity identity;
  // When set, the replacement also goes ahead only while this lock is still
  // held (FileLock::held, asked right before the file is replaced): a
  // writer whose lock was taken over leaves the file as it stands.
  FileLock* lock = nullptr;

  static WriteCondition anything() { return {}; }
  static WriteCondition missing() { return {Kind::kMissing, {}}; }
  static WriteCondition unchanged(const FileIdentity& identity) {
    return {Kind::kUnchanged, identity};
  }

  // The same condition, held also to `held` (see lock).
  WriteCondition whileHeld(FileLock* held) const {
    WriteCondition condition = *this;
    condition.lock = held;
    return condition;
  }

  // True when any file will do, and no lock is asked for, so that the target
  // need not be looked at.
  bool isAnything() const { return kind == Kind::kAnything && !lock; }

  // Whether the target meets the condition: `now` is its identity, or null
  // when none could be had; `missing` then says whether it is missing.
  bool metBy(bool missing, const FileIdentity* now) const {
    if (lock && !lock->held()) return false;
    if (kind == Kind::kAnything) return true;
    if (now == nullptr) return missing && kind == Kind::kMissing;
    return kind == Kind::kUnchanged && *now == identity;
  }
  bool operator==(const WriteCondition&) const = default;
};

// A text file open for sequential reading.
//
// A line ends at CR LF, at LF alone or at CR alone; the line end is not part
// of the line. A Ctrl-Z byte (26) followed by nothing but line ends and
// Ctrl-Z bytes ends the file, as the DOS end-of-file mark does: nothing from
// it on is read. Elsewhere a Ctrl-Z is an ordinary byte of its line.
//
// A line is at most kMaxLineBytes long: a longer one (an endless device such
// as /dev/zero, a file without line ends) fails the read with
// fail::kInputPastEnd, which every reader meets as a file cut short, so
// that memory stays bounded whatever the input.
constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;
class InputFile {
 public:
  virtual ~InputFile() = default;

  // True when no byte is left to read (or the Ctrl-Z that ends the file is
  // next).
  virtual bool atEnd() = 0;

  // Reads the next line into *line without its line end. At the end of the
  // file, or at a line longer than kMaxLineBytes, fails with
  // fail::kInputPastEnd and leaves *line empty.
  virtual Status readLine(std::string* line) = 0;

  // readLine without a copy where the file allows: *line shows the line
  // where it lies in the file's own buffer, valid until the next call on
  // the file; a line that must be put together (it spans two reads, say)
  // goes into *scratch, which *line then shows. The same lines and the same
  // outcomes as readLine.
  virtual Status readLineView(std::string_view* line, std::string* scratch) {
    Status status = readLine(scratch);
    *line = *scratch;
    return status;
  }

  // The identity of the file as it was opened (its size and time as they
  // are now), whatever has since been put at its path. Fails with
  // fail::kBadFileMode for a file that is no regular file (a device, a
  // FIFO), and with fail::kBadFileNumber once closed.
  virtual Status identify(FileIdentity* identity) = 0;

  // Releases the file. Destroying an open file closes it too.
  virtual Status close() = 0;
};

// A file open for sequential writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends the bytes, unchanged.
  virtual Status write(std::string_view bytes) = 0;

  // Puts what is written so far on the disk, so that the close that follows
  // has only the replacement left (a file opened with openWrite is synced at
  // its close in any case). A file written in place (an append, a device)
  // has nothing to do. A failure gives the file up, as abandon does; close
  // then reports it again.
  virtual Status sync() { return Status(); }

  // Finishes the file. For a file opened with FileSystem::openWrite this is
  // the moment the new contents replace the old ones; until then the old file
  // stays whole. When close fails, the old file stays as it was.
  virtual Status close() = 0;

  // Gives the file up without finishing it. A file opened with openWrite is
  // then as it was before the open (its new contents are thrown away); one
  // opened with openAppend keeps what was written. Destroying a file that was
  // not closed abandons it.
  virtual void abandon() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading. A missing file fails with
  // fail::kFileNotFound, a missing folder on its path with fail::kPathNotFound,
  // a folder with fail::kPathFileAccessError.
  // The open never blocks: a FIFO that has no writer (or whose writer sends
  // nothing within a second) is a file that cannot be opened, and fails with
  // fail::kPathFileAccessError.
  virtual Status openRead(const std::string& path,
                          std::unique_ptr<InputFile>* file) = 0;

  // What readEach hands over for one path: its index in the paths, the
  // outcome of its open, and the file when it opened (null otherwise).
  using EachOpened = std::function<void(std::size_t index, const Status& opened,
                                        InputFile* file)>;
  // Opens the files of `paths` one after another, each as openRead would
  // (the same outcomes, the same files), and hands each to `each` to be
  // read within that call: the file is released once the call returns,
  // whether or not `each` closed it. paths[index] is not looked at again
  // once its call has begun, so that `each` may take it. A platform may put
  // the releases off and make one call of many (posix/files.h), so that a
  // folder of small files costs fewer calls each; what a release of a file
  // opened only for reading could fail with is not reported. Running out of
  // open files while some are still to be released releases them first.
  virtual void readEach(const std::vector<std::string>& paths,
                        const EachOpened& each) {
    for (std::size_t index = 0; index < paths.size(); ++index) {
      std::unique_ptr<InputFile> file;
      const Status opened = openRead(paths[index], &file);
      each(index, opened, file.get());
    }
  }

  // Opens a file to be written anew: created when missing, its contents
  // replaced when the returned file is closed (see OutputFile::close), and
  // only if what then stands at `path` meets `condition`: when it does not
  // (another writer has put a file there, or replaced or changed the one
  // expected), close fails with fail::kFileAlreadyExists, the new contents
  // are thrown away and the file stays as that writer left it. A target that
  // is no regular file (a device, a FIFO) is written in place, without the
  // condition.
  //
  // For every path written or created (here, openAppend, lock): a symbolic
  // link is followed only where the kernel's rule for shared folders would
  // follow it, that is not in a sticky world-writable folder (such as /tmp)
  // unless the link's owner is this user or the folder's owner; a block
  // device is never written. Both fail with fail::kPermissionDenied. No open
  // blocks: a FIFO without a reader fails at once.
  virtual Status openWrite(const std::string& path,
                           const WriteCondition& condition,
                           std::unique_ptr<OutputFile>* file) = 0;

  // Opens a file for appending, creating it when missing. Every write goes to
  // the end of the file at once.
  virtual Status openAppend(const std::string& path,
                            std::unique_ptr<OutputFile>* file) = 0;

  // The identity of the regular file at `path` as it stands now, without
  // opening it. Two identities taken of one path are equal only while it is
  // the same file, neither replaced (openWrite's close) nor resized nor
  // written to in between; only a write in place that keeps the size and
  // falls within one tick of the file system's clock can go unseen. Equal
  // identities are thus a cheap proof that a file is unchanged; different
  // ones say nothing about its contents, which may be the same. A missing
  // file fails with fail::kFileNotFound, a missing folder on its path with
  // fail::kPathNotFound; a path naming no regular file (a folder, a device,
  // a FIFO, whose identity says nothing about what is read from it) fails
  // with fail::kBadFileMode.
  virtual Status identify(const std::string& path, FileIdentity* identity) = 0;

  // True when `a` and `b` name one file: an existing file that both reach
  // (through symbolic or hard links, or two spellings of one path), or,
  // while neither exists yet, the same place once the links of both are
  // followed. An empty path names no file. Never fails: where it cannot
  // tell, the answer is false.
  virtual bool namesSameFile(const std::string& a, const std::string& b) = 0;

  // Whether this process could make a new file in the folder of `path` (the
  // working folder for a bare name) now, as far as the folder itself tells,
  // without making one or changing anything. Fails with fail::kPathNotFound
  // when the folder is missing, fail::kPathFileAccessError when the path of
  // the folder names no folder, and fail::kPermissionDenied when this process
  // may not write in it. A file system that cannot tell answers yes.
  virtual Status canCreateIn(const std::string& path) {
    (void)path;
    return Status();
  }

  // Takes an exclusive advisory lock on the file at `path` (created when
  // missing with no access for others, 0660 less the umask on POSIX; never
  // replaced or removed), waiting at most timeoutMs milliseconds, asleep in
  // the system until the lock is free or the time is out. A termination
  // signal does not shorten the wait: the holder is normally done in
  // milliseconds. When that file cannot be used (a folder, no regular file,
  // unreadable, a link refused, a file system without locks), the lock is
  // taken on the folder of `path` instead, which every node writing there
  // shares; when the file system refuses locks on both, it is the dot lock
  // of own_file_lock.h at `path` + ".own". Each is a success like the other.
  // Fails with fail::kDeviceTimeout when the lock is held elsewhere for the
  // whole wait. Any other failure means that no lock can be had at all; the
  // code is that of the lock file's failure (the open, or the lock refused
  // by the file system), or of the dot lock's. A dot lock whose own file is
  // left over but may not be moved by this user fails at once with the
  // move's code (fail::kPermissionDenied), and *leftOver, when given, names
  // that file; it is empty after any other outcome.
  virtual Status lock(const std::string& path, int timeoutMs,
                      std::unique_ptr<FileLock>* lock,
                      std::string* leftOver) = 0;
  // The same, where the file left over is not asked for.
  Status lock(const std::string& path, int timeoutMs,
              std::unique_ptr<FileLock>* lock) {
    return this->lock(path, timeoutMs, lock, nullptr);
  }

  // The path of the file that `path` finally names, its symbolic links
  // followed (under the link rule of openWrite), so that every path that
  // reaches one file gives one answer. A file that need not exist. Fails
  // with fail::kPermissionDenied where the link rule refuses a link.
  virtual Status resolve(const std::string& path, std::string* target) = 0;

  // Writes `contents` as a new file at `path`, whole: to a temporary file
  // first, which then takes the name, so that a reader never sees part of
  // it. Never replaces a file: when one stands at `path`, fails with
  // fail::kFileAlreadyExists. Created with no access for others (0660 less
  // the umask on POSIX).
  virtual Status writeNewFile(const std::string& path,
                              std::string_view contents) = 0;

  // The paths of the regular files whose path begins with `prefix` (a
  // folder, a slash and the start of a name; a name alone is in the working
  // folder), in no particular order. Fails with the code of a folder that
  // cannot be read. A platform may answer this, removeStaleTemporaries and
  // findOrphanedNewFiles called one after another from one read of their
  // folder (posix/files.h), so that under a lock they cost one read.
  virtual Status findFiles(const std::string& prefix,
                           std::vector<std::string>* paths) = 0;

  // The temporary files that writeNewFile made for new files whose path is
  // `prefix` followed by the writer's writerName() and more, and that never
  // took their name: left by a writer of this computer that is gone (killed
  // between its temporary and the name), in no particular order. A
  // temporary whose file has its name already is removed here instead, and
  // those of a writer still running or of another computer are left alone.
  // Fails with the code of a folder that cannot be read; one read of the
  // folder may serve it with findFiles. The default finds none.
  virtual Status findOrphanedNewFiles(const std::string& prefix,
                                      std::vector<std::string>* paths) {
    (void)prefix;
    paths->clear();
    return Status();
  }

  // Removes the file at `path`. A missing file fails with
  // fail::kFileNotFound.
  virtual Status remove(const std::string& path) = 0;

  // Gives the file at `from` the name `to` in the same folder, never
  // replacing a file: when one stands at `to`, fails with
  // fail::kFileAlreadyExists and nothing changes. A missing `from` fails
  // with fail::kFileNotFound.
  virtual Status rename(const std::string& from, const std::string& to) = 0;

  // This computer and this process as a part of a file name (letters,
  // digits, '-', '_' and '.'), as temporary file names tell their writer.
  virtual std::string writerName() = 0;

  // The working folder, against which every relative path is taken, as an
  // absolute path.
  virtual Status currentFolder(std::string* folder) = 0;

  // The path by which the file `name` of the working folder is opened as a
  // file whatever its name. Where a name can stand for a device (Windows
  // takes COM3.Def for the device COM3, in any folder and with any
  // extension) it is the file's full path in a form that names only files;
  // elsewhere `name` itself. Never fails: where the working folder cannot
  // be told, `name` itself.
  virtual std::string fileInWorkingFolder(const std::string& name) {
    return name;
  }

  // Makes `folder` the working folder of the whole process. A missing folder
  // fails with fail::kPathNotFound, a path that names no folder with
  // fail::kPathFileAccessError; the working folder is then unchanged.
  virtual Status changeFolder(const std::string& folder) = 0;

  // Removes the temporary files that openWrite made for `path` and whose
  // writer is gone (a run killed before its close). Each temporary file's
  // name tells its writer; those of a writer still running, or of another
  // machine, are left alone. Meant to be called under the lock of `path`.
  // Fails with the code of a folder that cannot be read.
  virtual Status removeStaleTemporaries(const std::string& path) = 0;
};

// How long a write to a caller's line may stall, on every platform: a write
// that the line takes nothing of for this long is a stuck line (a peer or
// terminal that nobody reads), not a slow one.
inline constexpr long long kLineWriteStallMs = 60000;

// The caller's serial line.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the port from a descriptor such as "COM2:2400,N,8,1,CS,DS,CD":
  // port name, colon, speed, then optionally parity, data bits, stop bits and
  // the options CS, DS and CD. The port neither waits for nor watches CTS, DSR
  // or carrier detect, and adds nothing to what is written. A socket or
  // standard input and output takes any speed and framing, since it has none
  // to set. Fails with the platform's code when the port name maps to no
  // device, a serial device's speed or framing is refused, or the device
  // cannot be opened. Fails with
  // fail::kFileAlreadyOpen when the port is already open.
  virtual Status open(const std::string& descriptor) = 0;

  virtual bool isOpen() const = 0;

  // Sends the bytes in order and unchanged (a telnet line escapes them as
  // its protocol wants, so that the caller receives them unchanged). Fails
  // with fail::kBadFileNumber when the port is not open. Bytes written after
  // the other side hung up are dropped without a failure, as a UART drops
  // them without carrier. A write that the line takes nothing of for
  // kLineWriteStallMs fails with fail::kDeviceTimeout.
  virtual Status write(std::string_view bytes) = 0;

  enum class ReadResult {
    kChar,     // one character was read into *ch
    kTimeout,  // nothing came in within the time-out
    kHungUp,   // the other side is gone; no character will come
  };
  // Waits at most timeoutMs milliseconds for one character, blocking (never
  // spinning) while it waits. Fails with fail::kBadFileNumber when the port is
  // not open. A character is one key: the lines of a platform give an Enter
  // sent as CR LF or CR NUL as the one character CR, and a CR may therefore
  // come back up to kEnterGraceMs after it came in (line_keys.h); the bytes
  // of a line's own protocol (telnet) are never characters.
  virtual Status readChar(int timeoutMs, char* ch, ReadResult* result) = 0;

  // Hands over what earlier writes kept back (a line that gathers its output,
  // buffered_line.h), failing as a write of those bytes would. A line that
  // keeps nothing back has nothing to do.
  virtual Status flush() { return Status(); }

  // Releases the port, leaving DTR raised. Closing a closed port does nothing.
  virtual Status close() = 0;
};

// Byte-wide I/O registers by 16-bit address: a UART's modem control register
// (bit 0 DTR) and modem status register (bit 7 DCD).
class IoPorts {
 public:
  virtual ~IoPorts() = default;
  virtual Status read(std::uint16_t address, std::uint8_t* value) = 0;
  virtual Status write(std::uint16_t address, std::uint8_t value) = 0;
  // True when the register at `address` is a modem status that reads the
  // caller's line's own state, and that line reports the loss of its
  // connection to a waiting read as a hang-up (SerialPort::ReadResult::
  // kHungUp) when it happens: a wait for a key then need not read the
  // register while it waits. False where the carrier must be polled.
  virtual bool statusFollowsLine(std::uint16_t address) {
    (void)address;
    return false;
  }
};

// The local screen, keyboard and speaker.
class Console {
 public:
  virtual ~Console() = default;

  // Writes bytes to the local screen (CR LF ends a line). The systems' own
  // screens never fail: one that cannot be written is dropped for the rest
  // of the run. A failure (the fake's, on demand) is the run's to meet.
  virtual Status write(std::string_view bytes) = 0;
  // Clears the local screen and puts the cursor at its top left.
  virtual Status clear() = 0;
  // Resets the text window to rows 1 to 25.
  virtual Status resetWindow() = 0;

  // Waits at most timeoutMs milliseconds for a key, blocking while it waits.
  // Returns true and the key in *key (one byte, or two for an extended key,
  // the first then 0) when one was pressed; false when none came. A console
  // with no keyboard behind it answers at once with a key ("\r"), so that a
  // wait for a key can never hang the node.
  virtual bool waitKey(int timeoutMs, std::string* key) = 0;

  // Tells a board's log what a box on the local screen says: writes `text`
  // (lines ended by LF) unchanged to the program's standard error when that
  // is neither the local screen nor the caller's line, so that a log that
  // catches the door's standard error holds it; otherwise, and where
  // standard error cannot take it, drops it. Never fails, and never waits
  // longer than a write to the local screen may.
  virtual void report(std::string_view text) { (void)text; }

  // One short beep.
  virtual Status beep() = 0;
  // A tone of the given frequency lasting the given number of PC clock ticks
  // (18.2 a second).
  virtual Status tone(int hertz, double ticks) = 0;

  // The console device opened as a file ("CON"): bytes written to it go
  // unchanged to a driver that interprets ANSI sequences. Fails with
  // fail::kFileAlreadyOpen when it is open already.
  virtual Status openChannel() = 0;
  virtual bool channelOpen() const = 0;
  // Fails with fail::kBadFileNumber when the channel is not open.
  virtual Status channelWrite(std::string_view bytes) = 0;
  // Closing a closed channel does nothing.
  virtual Status closeChannel() = 0;

  // Hands the screen what earlier channel writes kept back (a console that
  // gathers them, buffered_console.h), failing as a write of those bytes
  // would. A console that keeps nothing back has nothing to do.
  virtual Status flush() { return Status(); }
};

// The local date and time of day.
struct ClockTime {
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Status now(ClockTime* time) = 0;
  // Milliseconds on a clock that only goes forward, whatever is done to the
  // date and time: only the difference of two readings means anything.
  // Never fails.
  virtual long long elapsedMs() = 0;
};

// The environment entries, by number, and the command interpreter.
class Environment {
 public:
  virtual ~Environment() = default;
  // Entry `number` (from 1) as "NAME=value" in *entry; false when there is no
  // such entry.
  virtual bool entry(int number, std::string* entry) = 0;
  // Runs one command line through the command interpreter and waits for it to
  // finish. Its outcome is not reported beyond a failure to start it.
  virtual Status runCommand(const std::string& commandLine) = 0;
};

// Everything the core uses, gathered. The platform owns the objects.
struct Platform {
  FileSystem& files;
  SerialPort& line;
  IoPorts& ports;
  Console& console;
  Clock& clock;
  Environment& environment;
};

}  // namespace callroll
