// Paths and names as the POSIX file system forms them: the folder and the
// name of a path, a path that is safe to hand to the kernel, and the names
// of the temporary files that a replacement writes beside its target.
#pragma once

#include <string>

#include "base/status.h"

namespace callroll {

// The folder that holds `path`: "." for a bare name, "/" for a name in the
// root folder. Trailing slashes of `path` are ignored.
std::string folderOf(const std::string& path);

// The last part of `path`, trailing slashes ignored.
std::string nameOf(const std::string& path);

// A NUL would cut the name short at the system call, which would then work
// on another file than the one named: fails with fail::kBadFileName.
Status checkName(const std::string& path);

// The host name as a part of a file name: its first 64 characters, '/' made
// '_'.
std::string hostNamePart();

// The start of the names of this host's temporary files for `target`:
// "." name "." host "." then the writer's process id, "." and six random
// characters. The host keeps the writers of another machine sharing the
// folder apart, whose process ids say nothing here.
std::string temporaryPrefix(const std::string& target);

// A new empty file beside `target` under the next of its temporary names
// (temporaryPrefix, this process's id), closed on exec: its descriptor, with
// *temp its path; -1 with errno set when none can be made.
int makeTemporary(const std::string& target, std::string* temp);

}  // namespace callroll
