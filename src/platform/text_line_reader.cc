#include "platform/text_line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text_line_marks.h"

namespace callroll {

namespace {

constexpr char kEndOfFile = TextLineReader::kEndOfFile;
static_assert(kEndOfFile == line_marks::kEndOfFile);

using line_marks::isLineMark;

}  // namespace

TextLineReader::TextLineReader(Source source, std::size_t maxLineBytes,
                               std::size_t chunkBytes)
    : source_(std::move(source)),
      maxLineBytes_(maxLineBytes),
      buffer_(std::make_unique_for_overwrite<char[]>(
          std::max<std::size_t>(chunkBytes, 1))),
      size_(std::max<std::size_t>(chunkBytes, 1)) {}

bool TextLineReader::endsHere() {
  // A read error is not the end: readLine then reports it.
  return !nextByteReady() && !failed_;
}

TextLineReader::Outcome TextLineReader::readLine(std::string_view* line,
                                                 std::string* scratch) {
  // The usual line: whole in the buffer, ended by CR or LF.
  if (textNext()) {
    const char* start = buffer_.get() + pos_;
    const char* stop = buffer_.get() + length_;
    const char* mark = line_marks::find(start, stop);
    std::size_t size = static_cast<std::size_t>(mark - start);
    if (mark != stop && *mark != kEndOfFile && size <= maxLineBytes_) {
      *line = std::string_view(start, size);
      pos_ += size + 1;
      passLineEnd(*mark);
      return Outcome::kLine;
    }
  }
  Outcome outcome = readLine(scratch);
  *line = *scratch;
  return outcome;
}

TextLineReader::Outcome TextLineReader::readLine(std::string* line) {
  line->clear();
  if (!textNext() && !nextByteReady())
    return failed_ ? Outcome::kError : Outcome::kPastEnd;
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const char* stop = buffer_.get() + length_;
    const char* mark = line_marks::find(start, stop);
    line->append(start, static_cast<std::size_t>(mark - start));
    pos_ = static_cast<std::size_t>(mark - buffer_.get());
    if (line->size() > maxLineBytes_) {
      // An endless line: the file goes no further, as if cut short here.
      line->clear();
      line->shrink_to_fit();
      endHere();
      return Outcome::kPastEnd;
    }
    if (mark != stop) {
      if (*mark == kEndOfFile) {
        if (markEndsFile()) {
          endHere();
          return Outcome::kLine;
        }
        line->push_back(kEndOfFile);  // an ordinary byte of the line
        ++pos_;
        continue;
      }
      ++pos_;
      passLineEnd(*mark);
      return Outcome::kLine;
    }
    if (!fill()) {
      if (failed_) {
        line->clear();
        return Outcome::kError;
      }
      return Outcome::kLine;  // the last line has no line end
    }
  }
}

// CR LF is one line end; the LF may come with the next chunk. One that is
// here already goes at once, so that atEnd finds the next line's first byte
// without a call.
void TextLineReader::passLineEnd(char mark) {
  if (mark != '\r') return;
  if (pos_ == length_)
    skipLineFeed_ = true;
  else if (buffer_[pos_] == '\n')
    ++pos_;
}

void TextLineReader::release() {
  endHere();
  buffer_.reset();
  size_ = 0;
}

void TextLineReader::grow() {
  auto larger = std::make_unique_for_overwrite<char[]>(size_ * 2);
  std::memcpy(larger.get(), buffer_.get(), length_);
  buffer_ = std::move(larger);
  size_ *= 2;
}

std::ptrdiff_t TextLineReader::readSome(char* into, std::size_t room) {
  std::ptrdiff_t n = source_(into, room);
  if (n < 0) failed_ = true;
  return n;
}

// Makes at least one unread byte available; false at the end of the file
// or after a read error.
bool TextLineReader::fill() {
  if (pos_ < length_) return true;
  if (ended_ || failed_) return false;
  std::ptrdiff_t n = readSome(buffer_.get(), size_);
  if (n < 0) return false;
  pos_ = 0;
  length_ = static_cast<std::size_t>(n);
  if (n == 0) {
    ended_ = true;
    return false;
  }
  return true;
}

// Whether the Ctrl-Z at pos_ ends the file: nothing but line ends and
// Ctrl-Z bytes follow it. Reads ahead as far as that takes, keeping what
// it read in the buffer (moved to its start); a look-ahead longer than a
// line may be ends the file all the same.
bool TextLineReader::markEndsFile() {
  std::size_t scanned = pos_ + 1;
  for (;;) {
    for (; scanned < length_; ++scanned)
      if (!isLineMark(buffer_[scanned])) return false;
    if (ended_ || failed_) return true;
    if (pos_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, length_ - pos_);
      scanned -= pos_;
      length_ -= pos_;
      pos_ = 0;
    }
    if (length_ == size_) {
      if (size_ >= maxLineBytes_) return true;
      grow();
    }
    std::ptrdiff_t n = readSome(buffer_.get() + length_, size_ - length_);
    if (n <= 0) {
      if (n == 0) ended_ = true;
      return true;
    }
    length_ += static_cast<std::size_t>(n);
  }
}

void TextLineReader::endHere() {
  ended_ = true;
  pos_ = length_ = 0;
}

// True when a byte of the file's text is next: skips the LF of a CR LF
// and stops for good at the Ctrl-Z that ends the file.
bool TextLineReader::nextByteReady() {
  for (;;) {
    if (!fill()) return false;
    char c = buffer_[pos_];
    if (c == kEndOfFile && markEndsFile()) {
      endHere();
      return false;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (c == '\n') {
        ++pos_;
        continue;
      }
    }
    return true;
  }
}

}  // namespace callroll
