// The caller's keys as every line delivers them, made from the bytes it
// receives: portable, shared by the device, standard-input and socket lines
// of every platform.
//
// Every key is given as soon as its first byte is read; what a key's
// further bytes may be is settled at the next read:
//
// One Enter is one key. Terminals and telnet clients send Enter as CR, as
// CR LF or as CR NUL. The CR is given at once; a LF or NUL that comes next,
// within kEnterGraceMs after the CR, belongs to it and is dropped when it is
// read, at the next key wait. A LF or NUL that comes later, or after any
// other byte, is a key of its own, and so is every other byte.
//
// One escape sequence is one key. A cursor or function key sends ESC "["
// with parameter bytes and one final byte ("@" to "~"), or ESC "O" and one
// byte. The ESC is given at once as the key; the bytes of the sequence that
// come after it, each within kEnterGraceMs of the one before, are dropped
// as they are read, so that none of them answers a later prompt. A sequence
// longer than kMaxSequenceBytes ends there. ESC followed by anything else,
// or by nothing within the grace, is a key of its own, as is what follows.
//
// A byte counts as coming within the grace when it is read by a read that
// began within the grace, or by the first read after it: a line that was
// being written to while the byte came may hand it over late.
//
// With a telnet parser (telnet.h) the bytes pass through it first: its
// commands and subnegotiations never make a key, and between a CR and its LF
// they neither count as the byte after the CR nor stop the grace.
//
// The source is read in blocks of up to kBlockBytes: a flood of bytes that
// make no key costs one read per block, and the memory held is one block.
// Bytes read past the last key the door takes are the door's: they do not
// reach the board after the door ends.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "base/status.h"
#include "platform/platform.h"
#include "platform/telnet.h"

namespace callroll {

// How long after a CR its LF or NUL may arrive, and after an ESC the bytes
// of its sequence. An Enter's two bytes come in one packet or back to back
// on a serial line, and no one types two keys within a tenth of a second.
inline constexpr int kEnterGraceMs = 100;

// The longest escape sequence taken as one key, ESC included.
inline constexpr std::size_t kMaxSequenceBytes = 32;

class LineKeys {
 public:
  static constexpr std::size_t kBlockBytes = 4096;

  // Reads what the line has, at most `room` bytes (at least 1) into `into`,
  // waiting at most timeoutMs milliseconds for the first: ReadResult::kChar
  // with *got set to the number of bytes read (at least 1), kTimeout, or
  // kHungUp once the other side is gone and what it sent has been read. A
  // failure is returned as it is.
  using BlockSource =
      std::function<Status(int timeoutMs, char* into, std::size_t room,
                           std::size_t* got, SerialPort::ReadResult* result)>;
  // The platform's monotonic clock, in milliseconds.
  using Clock = std::function<long long()>;

  // `telnet`, when not null, outlives the object and sees every byte read.
  explicit LineKeys(Clock clock, Telnet* telnet = nullptr);

  // SerialPort::readChar over `source`: the next key, a time-out once
  // timeoutMs milliseconds passed without a key, or the hang-up that the
  // source reports once every key read before it has been given. A failure
  // of the source is returned as it is.
  Status readKey(int timeoutMs, const BlockSource& source, char* ch,
                 SerialPort::ReadResult* result);

  // Before the line goes back to the board: when the last key was a CR or
  // an ESC whose grace is not over, waits for what is left of it and takes
  // the LF, NUL or sequence bytes that belong to it, so that the board
  // receives none of them. Failures of the source end the wait.
  void settle(const BlockSource& source);

 private:
  // What the next byte may still belong to.
  enum class Follow : unsigned char {
    kNothing,
    kEnter,     // the byte after a CR
    kEscape,    // the byte after an ESC
    kSequence,  // the parameter or final bytes after ESC "["
    kSingle,    // the one byte after ESC "O"
  };

  // Reads one block into the buffer, through the telnet parser, waiting at
  // most timeoutMs; *result as the source's.
  Status fill(int timeoutMs, const BlockSource& source,
              SerialPort::ReadResult* result);
  // Drops the buffered bytes that belong to the key before them.
  void dropFollowers();
  // Notes the key just given, for what may follow it.
  void noteKey(char key);
  int graceLeft() const;

  Clock clock_;
  Telnet* telnet_;
  // Data bytes read and not yet given: data_[pos_] up to data_[end_].
  std::array<char, kBlockBytes> data_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  Follow follow_ = Follow::kNothing;
  long long graceEnd_ = 0;
  std::size_t sequenceBytes_ = 0;
};

}  // namespace callroll
