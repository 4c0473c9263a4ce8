#include "platform/line_keys.h"

#include <utility>

namespace callroll {

namespace {

bool followsEnter(char byte) { return byte == '\n' || byte == '\0'; }

}  // namespace

LineKeys::LineKeys(Clock clock, Telnet* telnet)
    : clock_(std::move(clock)), telnet_(telnet) {}

Status LineKeys::readKey(int timeoutMs, const ByteSource& source, char* ch,
                         SerialPort::ReadResult* result) {
  std::optional<char> key;
  if (held_) {
    key = held_;
    held_.reset();
  }
  const long long deadline = clock_() + (timeoutMs > 0 ? timeoutMs : 0);
  while (!key) {
    long long left = deadline - clock_();
    char data = 0;
    Got got = Got::kTimeout;
    Status read = readData(left > 0 ? static_cast<int>(left) : 0, source,
                           &data, &got);
    if (!read.ok()) return read;
    switch (got) {
      case Got::kData:
        key = data;
        break;
      case Got::kCommand:
        break;  // the wait goes on for what is left of it
      case Got::kTimeout:
        *result = SerialPort::ReadResult::kTimeout;
        return Status();
      case Got::kHungUp:
        *result = SerialPort::ReadResult::kHungUp;
        return Status();
    }
  }
  if (*key == '\r') awaitByteAfterCr(source);
  *ch = *key;
  *result = SerialPort::ReadResult::kChar;
  return Status();
}

Status LineKeys::readData(int timeoutMs, const ByteSource& source, char* data,
                          Got* got) {
  char byte = 0;
  SerialPort::ReadResult result = SerialPort::ReadResult::kTimeout;
  Status read = source(timeoutMs, &byte, &result);
  if (!read.ok()) return read;
  switch (result) {
    case SerialPort::ReadResult::kTimeout:
      *got = Got::kTimeout;
      break;
    case SerialPort::ReadResult::kHungUp:
      *got = Got::kHungUp;
      break;
    case SerialPort::ReadResult::kChar:
      if (telnet_ && !telnet_->receive(byte, data)) {
        *got = Got::kCommand;
      } else {
        if (!telnet_) *data = byte;
        *got = Got::kData;
      }
      break;
  }
  return Status();
}

// The wait happens right after the CR, not at the next read: by then the
// program may have written a whole page and could no longer tell a LF that
// came with the CR from one typed later.
void LineKeys::awaitByteAfterCr(const ByteSource& source) {
  const long long end = clock_() + kEnterGraceMs;
  for (;;) {
    long long left = end - clock_();
    if (left <= 0) return;
    char data = 0;
    Got got = Got::kTimeout;
    Status read = readData(static_cast<int>(left), source, &data, &got);
    if (!read.ok()) return;
    switch (got) {
      case Got::kData:
        if (!followsEnter(data)) held_ = data;
        return;
      case Got::kCommand:
        break;
      case Got::kTimeout:
      case Got::kHungUp:
        return;
    }
  }
}

}  // namespace callroll
