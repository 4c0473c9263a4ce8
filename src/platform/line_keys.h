// The caller's keys as every line delivers them, made from the bytes it
// receives: portable, shared by the device, standard-input and socket lines
// of every platform.
//
// One Enter is one key. Terminals and telnet clients send Enter as CR, as
// CR LF or as CR NUL; so that the second byte does not answer the next
// prompt, a LF or NUL that arrives within kEnterGraceMs after a CR belongs
// to that CR and is dropped. The CR is returned once that grace is over, or
// as soon as the byte after it has come, so a CR key takes at most
// kEnterGraceMs longer than its read waited. A LF or NUL that comes later,
// or after any other byte, is a key of its own, and so is every other byte.
//
// With a telnet parser (telnet.h) the bytes pass through it first: its
// commands and subnegotiations never make a key, and between a CR and its LF
// they neither count as the byte after the CR nor stop the grace.
#pragma once

#include <functional>
#include <optional>

#include "base/status.h"
#include "platform/platform.h"
#include "platform/telnet.h"

namespace callroll {

// How long after a CR its LF or NUL may arrive. An Enter's two bytes come in
// one packet or back to back on a serial line, and no one types two keys
// within a tenth of a second.
inline constexpr int kEnterGraceMs = 100;

class LineKeys {
 public:
  // Reads one byte from the line, waiting at most timeoutMs milliseconds,
  // with the contract of SerialPort::readChar.
  using ByteSource = std::function<Status(int timeoutMs, char* byte,
                                          SerialPort::ReadResult* result)>;
  // The platform's monotonic clock, in milliseconds.
  using Clock = std::function<long long()>;

  // `telnet`, when not null, outlives the object and sees every byte read.
  explicit LineKeys(Clock clock, Telnet* telnet = nullptr);

  // SerialPort::readChar over `source`: the next key, a time-out once
  // timeoutMs milliseconds passed without a key, or the hang-up that the
  // source reports. A byte that came after a CR and is no part of it is
  // kept and is the next key, before anything the source reports. A failure
  // of the source is returned as it is, except while waiting for the byte
  // after a CR: the CR is returned then, and the next read meets the
  // failure again.
  Status readKey(int timeoutMs, const ByteSource& source, char* ch,
                 SerialPort::ReadResult* result);

 private:
  // What one read from the source gave.
  enum class Got { kData, kCommand, kTimeout, kHungUp };
  // Reads one byte and takes it through the telnet parser.
  Status readData(int timeoutMs, const ByteSource& source, char* data,
                  Got* got);
  void awaitByteAfterCr(const ByteSource& source);

  Clock clock_;
  Telnet* telnet_;
  std::optional<char> held_;
};

}  // namespace callroll
