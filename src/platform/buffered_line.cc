#include "platform/buffered_line.h"

namespace callroll {

BufferedLine::~BufferedLine() {
  if (below_.isOpen()) flush();
}

Status BufferedLine::open(const std::string& descriptor) {
  return below_.open(descriptor);
}

Status BufferedLine::write(std::string_view bytes) {
  if (!below_.isOpen()) return Status::Fail(fail::kBadFileNumber);
  if (kept_.empty() && bytes.size() >= kFlushBytes) return below_.write(bytes);
  return kept_.keep(bytes) ? flush() : Status();
}

Status BufferedLine::readChar(int timeoutMs, char* ch, ReadResult* result) {
  Status flushed = flush();
  if (!flushed.ok()) return flushed;
  return below_.readChar(timeoutMs, ch, result);
}

// The line is let go: a line that cannot take its last bytes is met as the
// farewell's writes are, which the run's end does not wait on, so that the
// closing steps after it (DTR raised) still happen.
Status BufferedLine::close() {
  if (below_.isOpen()) flush();
  return below_.close();
}

}  // namespace callroll
