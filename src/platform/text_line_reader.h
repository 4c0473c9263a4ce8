// Lines of text: the splitting of a text file into its lines that every
// platform's InputFile shares (platform.h says what it does), over the bytes
// a platform reads. A line here is a line of a file's text, not the caller's
// line (line_devices.h and the rest of platform/).
//
// The line marks are found by text_line_marks.h.
// The platform gives a source that reads into a buffer; the reader holds one
// chunk and the line being read, and more only while it looks past a Ctrl-Z
// (up to the line bound) to see whether the Ctrl-Z ends the file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace callroll {

class TextLineReader {
 public:
  // Reads at most `room` bytes into `into` and returns how many it read, 0 at
  // the end of the file, or a negative number on a read error. The platform
  // keeps the error and maps it to its own code; after an error the source is
  // not called again.
  using Source = std::function<std::ptrdiff_t(char* into, std::size_t room)>;

  enum class Outcome {
    kLine,     // a line was read
    kPastEnd,  // the end of the file, or a line longer than the bound
    kError,    // the source failed
  };

  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr char kEndOfFile =
      '\x1a';  // the DOS end-of-file mark, Ctrl-Z

  // Reads `chunkBytes` at a time (at least 1); a line of more than
  // `maxLineBytes` bytes is not read.
  explicit TextLineReader(Source source,
                          std::size_t maxLineBytes = kMaxLineBytes,
                          std::size_t chunkBytes = kChunkBytes);

  // True when no byte is left to read (or the Ctrl-Z that ends the file is
  // next). False after a read error, which readLine then reports.
  bool atEnd() { return !textNext() && endsHere(); }

  // Reads the next line into *line without its line end. kPastEnd at the end
  // of the file and at a line longer than the bound, after which the file
  // goes no further; kError when the source failed, then also on every later
  // call. Every outcome but kLine leaves *line empty. A Ctrl-Z whose
  // look-ahead meets a read error still ends the file, and the error comes
  // with the next read.
  Outcome readLine(std::string* line);

  // readLine, but a line that lies whole in the buffer is shown where it is
  // (*line valid until the next call); any other goes through *scratch.
  Outcome readLine(std::string_view* line, std::string* scratch);

  // readLine as an InputFile reports it: success, fail::kInputPastEnd, or,
  // after a read error, the Status that `readError()` makes of the error the
  // platform kept (called only then).
  template <class ReadError>
  Status readLine(std::string* line, ReadError&& readError) {
    return statusOf(readLine(line), readError);
  }
  template <class ReadError>
  Status readLine(std::string_view* line, std::string* scratch,
                  ReadError&& readError) {
    return statusOf(readLine(line, scratch), readError);
  }

  // Gives the buffer's memory back; the reader reads nothing more.
  void release();

 private:
  template <class ReadError>
  static Status statusOf(Outcome outcome, ReadError& readError) {
    switch (outcome) {
      case Outcome::kLine:
        return Status();
      case Outcome::kPastEnd:
        return Status::Fail(fail::kInputPastEnd);
      case Outcome::kError:
        break;
    }
    return readError();
  }
  // Steps past the line end at `mark`, which pos_ has just passed.
  void passLineEnd(char mark);
  // Most often a byte of text is next in the buffer: no call is needed to
  // tell that it is neither the end nor a line feed to skip.
  bool textNext() const {
    return pos_ < length_ && !skipLineFeed_ && buffer_[pos_] != kEndOfFile;
  }
  bool endsHere();
  bool fill();
  bool markEndsFile();
  void endHere();
  bool nextByteReady();
  // Calls the source and notes an error.
  std::ptrdiff_t readSome(char* into, std::size_t room);
  // Doubles the buffer, keeping its bytes.
  void grow();

  Source source_;
  std::size_t maxLineBytes_;
  // Not cleared when made: only the bytes read are ever looked at, and the
  // pages of a chunk that a short file never fills are never touched.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  bool skipLineFeed_ = false;
  bool ended_ = false;  // nothing more comes from the file
  bool failed_ = false;
};

}  // namespace callroll
