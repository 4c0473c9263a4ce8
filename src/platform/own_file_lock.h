// The lock of a file system that refuses every advisory lock (flock on the
// lock file and on its folder), portable: a dot lock. The lock is held while
// the file at its path (the lock file's path and ".own") is the holder's own:
//
// - It is made whole before it exists: the holder's text ("host pid" and a
//   line end) goes into a temporary file beside it, which is then linked to
//   the name, an exclusive step on every file system, network ones included.
//   So an own file is never seen empty or half written.
// - A run takes an own file over at once when its holder is known gone: a
//   process of this host that no longer exists, or a file that no door made
//   (empty, or holding no holder's text). A file this run may not read (a
//   door of another user whose umask gives others nothing) is judged by
//   what the file system tells of it: one that no holder could read back
//   (no regular file, or one whose owner may not read it) or whose size no
//   holder's text has is no door's, and is taken over at once. Any other
//   holder, of another host or of this one, is taken over only once the
//   file is older than kStaleOwnFileSeconds by the file system's own clock:
//   the time it gave the temporary this run has just written there, never
//   this machine's clock, which may be set apart from the file server's.
// - A takeover first moves the file aside and removes it only when it is
//   the very file judged (the same file, holding the same text); another
//   holder's file moved by mistake is put back. So two runs that judge one
//   file stale never remove each other's. A file left over that this user
//   may not move ends the try at once: only its owner or a sysop can.
// - held() tells whether the file is still the holder's own (the same file,
//   device and inode, holding the same text): a run stalled past the age
//   rule finds that another run took it over, and must not write as if it
//   held the lock. A release removes the file only while it is still the
//   holder's own, moving it aside first as a takeover does.
//
// While the file is held elsewhere the lock is tried again after sleeps
// that grow from kOwnFileFirstRetryMs to kOwnFileLastRetryMs: the file
// system gives nothing to wait on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace callroll {

// How old an own file may grow, by the file system's clock, before another
// run takes it over whatever its holder: far beyond the milliseconds a run
// holds the lock, and beyond the longest stall of a bulletin's write.
inline constexpr long long kStaleOwnFileSeconds = 120;
// The sleeps between two tries while the own file is held elsewhere.
inline constexpr long long kOwnFileFirstRetryMs = 10;
inline constexpr long long kOwnFileLastRetryMs = 500;
// The most of an own file that is read: a holder's text is far shorter.
inline constexpr std::size_t kOwnFileTextBytes = 160;

// What the dot lock needs of a file system and of the processes of this
// host. Each system gives its own (posix/own_file_place.cc), and the fake
// one in memory (fake/platform.h).
class OwnFilePlace {
 public:
  virtual ~OwnFilePlace() = default;

  // What stands at a path, as the lock judges it.
  struct Look {
    bool missing = false;   // nothing stands there
    bool readable = false;  // it could be opened and read
    // It is a regular file whose owner may read it, as every holder's own
    // file is; told also of a file that could not be read.
    bool ownerMayRead = false;
    // Device, inode, size and time as the file system gives them (also
    // for a file that could not be read, where they can be had).
    FileIdentity identity;
    std::string text;  // a readable file's first kOwnFileTextBytes
  };

  // Writes `text` whole to a new temporary file beside `path`, under a name
  // no other writer uses (one the system's sweep of stale temporaries
  // knows), that its owner may read. *temp names it; *identity is its
  // identity, with the time the file system gave it.
  virtual Status writeTemporary(const std::string& path, std::string_view text,
                                std::string* temp, FileIdentity* identity) = 0;
  // Gives the file at `from` the name `to` as well, when nothing stands at
  // `to` (else fail::kFileAlreadyExists). A link that was made although the
  // system reported a failure (a lost answer of a network file system)
  // counts as made.
  virtual Status link(const std::string& from, const std::string& to) = 0;
  // Renames the file at `path` to a new temporary name of its own, *aside.
  // A missing file fails with fail::kFileNotFound.
  virtual Status moveAside(const std::string& path, std::string* aside) = 0;
  // Looks at `path`, its links not followed. Fails only where the look
  // itself cannot be made (a missing file is Look::missing).
  virtual Status look(const std::string& path, Look* look) = 0;
  virtual Status remove(const std::string& path) = 0;

  // This computer's name, as the holder's text gives it, and this process.
  virtual std::string hostName() = 0;
  virtual long processId() = 0;
  // True when the process `pid` of this host is known not to exist.
  virtual bool processGone(long pid) = 0;

  // Milliseconds on a clock that only goes forward; and a sleep of `ms`
  // that no signal shortens.
  virtual long long elapsedMs() = 0;
  virtual void sleep(long long ms) = 0;
};

// The text an own file holds: "host pid" and LF.
std::string ownFileText(const std::string& host, long pid);

// Takes the lock of the own file at `path`, trying until `deadlineMs` (on
// place.elapsedMs()); a deadline passed already tries once. Fails with
// fail::kDeviceTimeout when the file is held elsewhere until then, or with
// the code of the failure that keeps any own file from being made (the
// temporary cannot be written: a folder that is not writable, say). An own
// file judged left over that this user may not move aside (another user's
// in a sticky folder: the move fails with fail::kPermissionDenied) fails
// the lock at once with that code, as no wait can free it; *leftOver, when
// given, then names it, and is empty after any other outcome. The lock
// keeps `place`, which must outlive it.
Status lockByOwnFile(OwnFilePlace& place, const std::string& path,
                     long long deadlineMs, std::unique_ptr<FileLock>* lock,
                     std::string* leftOver = nullptr);

}  // namespace callroll
