#include "bulletin/seen_file.h"

namespace callroll {

SeenFile seenAt(FileSystem& files, const std::string& path) {
  SeenFile seen;
  Status found = files.identify(path, &seen.identity);
  if (found.ok())
    seen.kind = SeenFile::Kind::kFile;
  else if (found.code() == fail::kFileNotFound)
    seen.kind = SeenFile::Kind::kMissing;
  return seen;
}

Status openReplacement(FileSystem& files, const std::string& path,
                       const SeenFile* seen,
                       std::unique_ptr<OutputFile>* file) {
  if (seen == nullptr || seen->kind == SeenFile::Kind::kUnknown)
    return files.openWrite(path, file);
  return files.openWriteIfUnchanged(
      path, seen->kind == SeenFile::Kind::kFile ? &seen->identity : nullptr,
      file);
}

}  // namespace callroll
