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

// The process's umask, left as it is.
mode_t currentUmask();

// Makes a rename in `folder` durable; a folder that cannot be synced (some
// file systems refuse) changes nothing, the new file is in place either way.
void syncFolder(const std::string& folder);

}  // namespace callroll
