// What stood at a bulletin's path when a run read it, so that the run's
// replacement is made only over that same file.
#pragma once

#include <string>

#include "platform/platform.h"

namespace callroll {

// The condition that replaces only what stands at `path` now
// (FileSystem::identify): kUnchanged with its identity, kMissing when no
// file is there, kAnything when nothing can be told (no regular file, a
// failure).
WriteCondition seenAt(FileSystem& files, const std::string& path);

}  // namespace callroll
