#include "bulletin/seen_file.h"

namespace callroll {

WriteCondition seenAt(FileSystem& files, const std::string& path) {
  FileIdentity identity;
  Status found = files.identify(path, &identity);
  if (found.ok()) return WriteCondition::unchanged(identity);
  if (found.code() == fail::kFileNotFound) return WriteCondition::missing();
  return WriteCondition::anything();
}

}  // namespace callroll
