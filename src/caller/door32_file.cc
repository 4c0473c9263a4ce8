#include "caller/door32_file.h"

#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "base/failure.h"

namespace callroll {

namespace {

// Ten digits hold every int; more are refused before they could overflow.
constexpr std::size_t kMaxDigits = 10;

std::optional<long long> wholeNumber(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t last = text.find_last_not_of(' ');
  std::string_view digits = text.substr(first, last - first + 1);
  if (digits.size() > kMaxDigits) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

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
  if (!comm || *comm > 2 || !handle ||
      *handle > std::numeric_limits<int>::max())
    throwFailure(fail::kBadFileMode);
  return Door32Line{static_cast<Door32Comm>(*comm), static_cast<int>(*handle)};
}

}  // namespace callroll
