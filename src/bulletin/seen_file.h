// What stood at a bulletin's path when a run read it, so that the run's
// replacement is made only over that same file.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace callroll {

struct SeenFile {
  enum class Kind {
    kUnknown,  // nothing is known (not read, or no regular file)
    kMissing,  // no file stood there
    kFile,     // the regular file of `identity` stood there
  };
  Kind kind = Kind::kUnknown;
  FileIdentity identity;
};

// What stands at `path` now (FileSystem::identify): kFile with its
// identity, kMissing when no file is there, kUnknown otherwise.
SeenFile seenAt(FileSystem& files, const std::string& path);

// Opens `path` to be written anew (FileSystem::openWrite) so that the new
// contents replace only what `seen` says stood there: with kFile only that
// file, with kMissing only no file; when another writer has put a file there
// since, the close fails with fail::kFileAlreadyExists and the file stays as
// that writer left it. With `seen` null or kUnknown there is no condition.
// Fails with the open's code.
Status openReplacement(FileSystem& files, const std::string& path,
                       const SeenFile* seen, std::unique_ptr<OutputFile>* file);

}  // namespace callroll
