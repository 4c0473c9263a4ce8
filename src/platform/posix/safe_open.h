// The link rule of every path the POSIX platform writes: bulletins, their
// temporary files, the lock file, the error log, the local screen named by
// CALLROLL_CONSOLE and the register file of CALLROLL_IOPORTS=file:PATH.
//
// A symbolic link in a sticky world-writable folder, whether it stands for
// the file or for one of the folders on its path, is followed only when its
// owner is the door's user or the folder's owner, as the kernel does with
// fs.protected_symlinks, so that no other user of /tmp can point the door's
// writes at a file of their choosing. A block device is never opened for
// writing: writing one raw would overwrite a disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace callroll {

// Follows the symbolic links of `path`, in its folders as in its last name,
// to the name of the file they finally point to, which need not exist, under
// the link rule for every link on the way (EACCES where it refuses; ELOOP
// after 40 links). The name found holds no link up to its last existing
// component. Returns 0 or an errno value.
int resolveLinks(const std::string& path, std::string* target);
// The same, and *found is the lstat() of the target, which is then no link
// (the stat() of what `path` names, had in the same call); its st_mode is 0
// when the target is missing.
int resolveLinks(const std::string& path, std::string* target,
                 struct stat* found);

// Opens `target`, whose links are already followed, for writing with
// `flags` (O_WRONLY or O_RDWR and any of O_CREAT, O_APPEND, O_TRUNC), never
// following a link put there since (O_NOFOLLOW) and never blocking: a FIFO
// without a reader fails at once (ENXIO). A block device fails with EACCES.
// The descriptor is close-on-exec, never the controlling terminal, and stays
// non-blocking. Returns it, or -1 with errno set.
// `known`, when given, is the lstat() of `target` that resolveLinks found,
// which then serves for the look before the open; `opened`, when given,
// receives the fstat() of what was opened.
int openResolvedForWriting(const std::string& target, int flags,
                           mode_t mode = 0666,
                           const struct stat* known = nullptr,
                           struct stat* opened = nullptr);

// resolveLinks, then openResolvedForWriting of what it found.
int openForWritingSafely(const std::string& path, int flags,
                         mode_t mode = 0666);

}  // namespace callroll
