// What writing a file needs on POSIX beyond the open: every byte written,
// each wait for a descriptor that takes nothing bounded, the mode a new file
// gets, and the sync that makes a rename durable.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/posix/waits.h"

namespace callroll {

// Writes all of `bytes` to `fd`, which may stall (a FIFO, a terminal, a
// device), under the bound of the caller's line (writeGuarded of waits.h):
// one that takes nothing for stallMs, or that a termination signal finds
// waiting, fails with fail::kDeviceTimeout; a reader gone fails as EPIPE
// does; another error with the code of its errno on `path` (posix/error.h).
Status writeBounded(int fd, std::string_view bytes, const std::string& path,
                    long long stallMs = kWriteStallMs);

// Writes all of `bytes` to `fd`, going on after short writes and interrupted
// calls; fails with the code of the first error's errno on `path`. A
// descriptor that someone else made non-blocking and that takes nothing is
// waited for as writeBounded waits, and fails as it does.
Status writeAll(int fd, std::string_view bytes, const std::string& path = {},
                long long stallMs = kWriteStallMs);

// Gives the file at `from` the name `to` as well, when nothing stands at
// `to`: a hard link, or on a file system that makes none (a FAT stick, some
// network shares) a rename (`from` is then gone), which sets *renamed (when
// given) when tried. Returns 0, or the errno of the link (EEXIST when something
// stands at `to`) or of the rename.
int linkNew(const std::string& from, const std::string& to,
            bool* renamed = nullptr);

// The process's umask, left as it is.
mode_t currentUmask();

// Makes a rename in `folder` durable; a folder that cannot be synced (some
// file systems refuse) changes nothing, the new file is in place either way.
void syncFolder(const std::string& folder);

}  // namespace callroll
