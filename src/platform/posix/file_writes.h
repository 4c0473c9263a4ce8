// What writing a file needs on POSIX beyond the open: every byte written,
// the mode a new file gets, and the sync that makes a rename durable.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace callroll {

// Writes all of `bytes` to `fd`, going on after short writes and interrupted
// calls. Returns 0, or the errno value of the first error.
int writeAllOrErrno(int fd, std::string_view bytes);

// writeAllOrErrno with the failure as a status: the code of the first error.
Status writeAll(int fd, std::string_view bytes, const std::string& path = {});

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
