#include "bulletin/list_marks.h"

#include <memory>

namespace callroll {

namespace {

// Whether the lines of `file` begin with the mark of `form`. Only the
// mark's few lines are read, each bounded as every line read is.
bool holdsMark(ListForm form, InputFile& file) {
  std::string scratch;
  std::string_view line;
  auto next = [&] {
    return !file.atEnd() && file.readLineView(&line, &scratch).ok();
  };
  if (form == ListForm::kJson) {
    for (std::string_view start : kJsonMark) {
      if (!next() || !line.starts_with(start)) return false;
      // The title is a string, its line ended by the comma after it.
      if (start == kJsonMark[0] &&
          (!line.substr(start.size()).starts_with('"') ||
           !line.ends_with("\",")))
        return false;
    }
    return true;
  }
  std::string_view mark = kPageMark;
  while (!mark.empty()) {
    const size_t end = mark.find('\n');
    if (!next() || line != mark.substr(0, end)) return false;
    mark.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

Status ownListCopyAt(FileSystem& files, ListForm form, const std::string& path,
                     WriteCondition* seen) {
  *seen = WriteCondition::anything();
  FileIdentity identity;
  Status look = files.identify(path, &identity);
  if (look.code() == fail::kFileNotFound) {
    *seen = WriteCondition::missing();
    return Status();
  }
  if (look.code() == fail::kPathNotFound) return Status();
  if (look.code() == fail::kBadFileMode)
    return Status::Fail(fail::kPathFileAccessError);
  if (!look.ok()) return look;
  std::unique_ptr<InputFile> file;
  if (Status open = files.openRead(path, &file); !open.ok()) return open;
  if (!holdsMark(form, *file)) return Status::Fail(fail::kFileAlreadyExists);
  // The file read, whatever has been put at the path since: only that one
  // is replaced.
  FileIdentity read;
  if (Status known = file->identify(&read); !known.ok())
    return Status::Fail(fail::kPathFileAccessError);
  *seen = WriteCondition::unchanged(read);
  return file->close();
}

}  // namespace callroll
