#include "bulletin/reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/number.h"

namespace callroll {

namespace {

// The lenient whole number that a few bytes of a prefix read as; 0 when they
// hold none (or the prefix is too short to have them).
int prefixNumber(std::string_view prefix, int position, int length) {
  size_t start = static_cast<size_t>(position - 1);
  if (start >= prefix.size()) return 0;
  float value = 0;
  if (!readNumber(prefix.substr(start, length), &value).ok()) return 0;
  return static_cast<int>(value);
}

// Reads the bulletin through one open file. A failure closes the file before
// it is raised, so the recovery finds nothing left open.
class BulletinInput {
 public:
  explicit BulletinInput(std::unique_ptr<InputFile> file)
      : file_(std::move(file)) {}
  ~BulletinInput() {
    if (file_) file_->close();
  }

  bool atEnd() { return file_->atEnd(); }

  // *line is valid until the next read.
  void readLine(std::string_view* line) {
    check(file_->readLineView(line, &scratch_));
  }

  void close() {
    Status status = file_->close();
    file_.reset();
    throwIfFailed(status);
  }

  [[noreturn]] void raise(int code) {
    file_->close();
    file_.reset();
    throwFailure(code);
  }

 private:
  void check(const Status& status) {
    if (!status.ok()) raise(status.code());
  }

  std::unique_ptr<InputFile> file_;
  std::string scratch_;  // keeps its room from line to line
};

// The most callers a configuration lets a bulletin list (callersKept + 3 is
// at most 32767). A larger n still works: the store then grows as it fills.
constexpr int kMostListed = 32764;

bool holds(std::string_view line, char code) {
  return line.find(code) != std::string_view::npos;
}

}  // namespace

int callersListed(float callersKept) {
  // Written so that NaN also lands on 1.
  if (!(callersKept >= 1)) return 1;
  if (callersKept >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(callersKept);
}

namespace {

constexpr size_t kFixUpFirst = 46;  // position 47

// Whether fixUpBody changes `body`: positions 47 and 48 are both blanks.
bool needsFixUp(std::string_view body) {
  return body.size() > kFixUpFirst + 1 && body[kFixUpFirst] == ' ' &&
         body[kFixUpFirst + 1] == ' ';
}

}  // namespace

void fixUpBody(std::string* body) {
  constexpr size_t kFirst = kFixUpFirst;
  constexpr size_t kEnd = 55;  // the blank goes to position 55
  if (!needsFixUp(*body)) return;
  body->erase(kFirst, 1);
  if (body->size() >= kEnd - 1)
    body->insert(kEnd - 1, 1, ' ');
  else
    body->push_back(' ');
}

void readPreviousBulletin(FileSystem& files, const std::string& path, int n,
                          RowStore* store, RowColour* colour,
                          WriteCondition* seen) {
  WriteCondition ignored;
  if (seen == nullptr) seen = &ignored;
  *seen = WriteCondition::anything();
  store->rows.clear();
  // Room for every row kept, so that a long list is not moved as it grows.
  store->rows.reserve(static_cast<size_t>(std::clamp(n, 1, kMostListed) - 1));
  std::unique_ptr<InputFile> file;
  Status opened = files.openRead(path, &file);
  if (opened.code() == fail::kFileNotFound ||
      opened.code() == fail::kPathNotFound)
    *seen = WriteCondition::missing();
  throwIfFailed(opened);
  if (FileIdentity identity; file->identify(&identity).ok())
    *seen = WriteCondition::unchanged(identity);
  BulletinInput input(std::move(file));

  // Up to the separator; the end of the file before it is a failure.
  std::string_view line;
  std::string fixedUp;  // keeps its room from row to row
  do {
    input.readLine(&line);
  } while (!holds(line, layout::kSeparatorLeft));

  // The row that would make the n-th is not kept.
  const size_t kept = n > 1 ? static_cast<size_t>(n) - 1 : 0;
  std::vector<StoredRow>& rows = store->rows;
  while (!input.atEnd()) {
    input.readLine(&line);
    while (line.empty()) input.readLine(&line);
    const char* start = line.data();
    const size_t size = line.size();
    if (std::memchr(start, layout::kBottomLeft, size) != nullptr) break;
    if (rows.size() >= kept) break;
    // A row line starts with its edge but for stray bytes before it.
    const char* edge =
        *start == layout::kEdge
            ? start
            : static_cast<const char*>(std::memchr(start, layout::kEdge, size));
    // Such a line is not counted: the store keeps only the rows before it.
    if (edge == nullptr) input.raise(fail::kIllegalFunctionCall);
    const size_t rest = size - static_cast<size_t>(edge - start);
    const size_t prefixSize = std::min<size_t>(rest, layout::kAnsiPrefixLength);
    std::string_view prefix(edge, prefixSize);
    std::string_view body(
        edge + prefixSize,
        std::min<size_t>(rest - prefixSize, layout::kBodyLength));
    // Most bodies need no fix-up and go straight into the store.
    if (needsFixUp(body)) {
      fixedUp.assign(body);
      fixUpBody(&fixedUp);
      body = fixedUp;
    }
    rows.emplace_back(prefix, body);
  }
  input.close();

  const std::string_view newest = store->rows.empty()
                                      ? std::string_view()
                                      : store->rows.front().prefix.view();
  colour->intensity = prefixNumber(newest, layout::kIntensityPosition, 1);
  colour->foreground = prefixNumber(newest, layout::kForegroundPosition, 2);
}

void recreateBulletin(FileSystem& files, const std::string& path,
                      const WriteCondition& over) {
  std::unique_ptr<OutputFile> file;
  throwIfFailed(files.openWrite(path, over, &file));
  throwIfFailed(file->write(layout::kLineEnd));
  throwIfFailed(file->close());
}

}  // namespace callroll
