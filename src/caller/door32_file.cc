#include "caller/door32_file.h"

#include <limits>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "base/text.h"

namespace callroll {

Door32Line readDoor32File(FileSystem& files, const std::string& path) {
  std::unique_ptr<InputFile> file;
  throwIfFailed(files.openRead(path, &file));
  std::string commText;
  std::string handleText;
  throwIfFailed(file->readLine(&commText));
  throwIfFailed(file->readLine(&handleText));
  throwIfFailed(file->close());

  std::optional<long long> comm = wholeNumber(commText);
  std::optional<long long> handle = wholeNumber(handleText);
  if (!comm || *comm < 0 || *comm > 2 || !handle || *handle < 0 ||
      *handle > std::numeric_limits<int>::max())
    throwFailure(fail::kBadFileMode);
  return Door32Line{static_cast<Door32Comm>(*comm), static_cast<int>(*handle)};
}

}  // namespace callroll
