#include "platform/line_keys.h"

#include <algorithm>
#include <utility>

namespace callroll {

namespace {

constexpr char kEscape = '\x1b';

bool followsEnter(char byte) { return byte == '\n' || byte == '\0'; }

bool between(char byte, int low, int high) {
  auto b = static_cast<unsigned char>(byte);
  return b >= low && b <= high;
}

}  // namespace

LineKeys::LineKeys(Clock clock, Telnet* telnet)
    : clock_(std::move(clock)), telnet_(telnet) {}

Status LineKeys::readKey(int timeoutMs, const BlockSource& source, char* ch,
                         SerialPort::ReadResult* result) {
  const long long deadline = clock_() + std::max(timeoutMs, 0);
  for (;;) {
    dropFollowers();
    if (pos_ < end_) {
      *ch = data_[pos_++];
      noteKey(*ch);
      *result = SerialPort::ReadResult::kChar;
      return Status();
    }
    const long long left = std::max(deadline - clock_(), 0LL);
    const bool inGrace = follow_ != Follow::kNothing;
    const int grace = graceLeft();
    // The first read after the grace still counts as within it (see the
    // header): after it, whatever it brought, nothing more belongs to the
    // key before.
    const bool lastOfGrace = inGrace && grace == 0;
    int wait = static_cast<int>(left);
    if (inGrace) wait = std::min(wait, grace);
    SerialPort::ReadResult got = SerialPort::ReadResult::kTimeout;
    Status read = fill(wait, source, &got);
    if (!read.ok()) return read;
    if (lastOfGrace) {
      dropFollowers();
      follow_ = Follow::kNothing;
    }
    switch (got) {
      case SerialPort::ReadResult::kChar:
        // Bytes that made no key (telnet commands) are no activity: the
        // wait ends at its deadline whatever keeps coming.
        if (pos_ == end_ && clock_() >= deadline) {
          *result = SerialPort::ReadResult::kTimeout;
          return Status();
        }
        break;
      case SerialPort::ReadResult::kTimeout:
        if (inGrace) {
          follow_ = Follow::kNothing;
          if (clock_() < deadline) break;
        }
        *result = SerialPort::ReadResult::kTimeout;
        return Status();
      case SerialPort::ReadResult::kHungUp:
        follow_ = Follow::kNothing;
        *result = SerialPort::ReadResult::kHungUp;
        return Status();
    }
  }
}

void LineKeys::settle(const BlockSource& source) {
  while (follow_ != Follow::kNothing) {
    dropFollowers();
    if (follow_ == Follow::kNothing || pos_ < end_) break;
    const int grace = graceLeft();
    SerialPort::ReadResult got = SerialPort::ReadResult::kTimeout;
    if (!fill(grace, source, &got).ok() ||
        got != SerialPort::ReadResult::kChar) {
      break;
    }
    if (grace == 0) {
      dropFollowers();
      break;
    }
  }
  follow_ = Follow::kNothing;
}

Status LineKeys::fill(int timeoutMs, const BlockSource& source,
                      SerialPort::ReadResult* result) {
  // Only an empty buffer is filled: the block starts at its front.
  pos_ = 0;
  end_ = 0;
  std::array<char, kBlockBytes> raw;
  std::size_t got = 0;
  *result = SerialPort::ReadResult::kTimeout;
  Status read = source(timeoutMs, raw.data(), raw.size(), &got, result);
  if (!read.ok() || *result != SerialPort::ReadResult::kChar) return read;
  got = std::min(got, raw.size());
  for (std::size_t i = 0; i < got; ++i) {
    char data = raw[i];
    if (telnet_ && !telnet_->receive(raw[i], &data)) continue;
    data_[end_++] = data;
  }
  return Status();
}

void LineKeys::dropFollowers() {
  while (pos_ < end_ && follow_ != Follow::kNothing) {
    const char byte = data_[pos_];
    Follow next = Follow::kNothing;
    bool belongs = false;
    switch (follow_) {
      case Follow::kNothing:
        return;
      case Follow::kEnter:
        belongs = followsEnter(byte);
        break;
      case Follow::kEscape:
        if (byte == '[') {
          belongs = true;
          next = Follow::kSequence;
          sequenceBytes_ = 2;
        } else if (byte == 'O') {
          belongs = true;
          next = Follow::kSingle;
        }
        break;
      case Follow::kSequence:
        if (between(byte, 0x20, 0x3F)) {
          belongs = true;
          if (++sequenceBytes_ < kMaxSequenceBytes) next = Follow::kSequence;
        } else {
          belongs = between(byte, 0x40, 0x7E);
        }
        break;
      case Follow::kSingle:
        belongs = between(byte, 0x20, 0x7E);
        break;
    }
    if (belongs) ++pos_;
    follow_ = next;
    // Each byte of a sequence gives the next one a grace of its own.
    if (next != Follow::kNothing) graceEnd_ = clock_() + kEnterGraceMs;
  }
}

void LineKeys::noteKey(char key) {
  if (key == '\r') {
    follow_ = Follow::kEnter;
  } else if (key == kEscape) {
    follow_ = Follow::kEscape;
  } else {
    follow_ = Follow::kNothing;
    return;
  }
  graceEnd_ = clock_() + kEnterGraceMs;
}

int LineKeys::graceLeft() const {
  return static_cast<int>(std::clamp(graceEnd_ - clock_(), 0LL,
                                     static_cast<long long>(kEnterGraceMs)));
}

}  // namespace callroll
