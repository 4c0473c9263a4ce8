// The caller's line with its output gathered: portable, laid over each
// platform's own line (posix/platform.h, win32/platform.h).
//
// What the door sends between two waits for a key (the lines of a page,
// the carrier tests' CRs, the prompt) is kept and handed to the line in one
// write when the next wait begins (readChar), when the line closes or goes,
// or once kFlushBytes are kept. The bytes and their order are exactly those
// written; only the number of the system's writes changes. One write per
// page costs one system call, not one per line, and on a socket it leaves
// the peer's delayed acknowledgement nothing to hold up: the page goes as
// one segment run, whose last, short segment is never kept back for an
// earlier one (RFC 896 as the systems apply it).
//
// A failure of the line's write is reported by the call that hands the
// bytes over, readChar, flush (which the core calls where a step that
// writes ends without a wait for a key) or a write that fills the buffer; the
// bytes are then dropped. At close the last bytes are handed over and a failure
// to send them is not reported: the line is being let go. write fails at once
// only on a line that is not open (fail::kBadFileNumber).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/kept_output.h"
#include "platform/platform.h"

namespace callroll {

class BufferedLine final : public KeptOver<SerialPort, &SerialPort::write> {
 public:
  // `line` outlives the object.
  explicit BufferedLine(SerialPort& line) : KeptOver(line) {}
  // Hands over what is kept, if the line is still open.
  ~BufferedLine() override;

  Status open(const std::string& descriptor) override;
  bool isOpen() const override { return below_.isOpen(); }
  Status write(std::string_view bytes) override;
  Status readChar(int timeoutMs, char* ch, ReadResult* result) override;
  Status close() override;
};

}  // namespace callroll
