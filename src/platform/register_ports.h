// The UART registers as every platform serves them, portable: emulated from
// the caller's line, or simulated in a file named by CALLROLL_IOPORTS. Each
// platform's subclass (posix/io_ports.h, win32/io_ports.h) gives the line's
// modem registers and the file's bytes.
//
// Only the offset of an address within its 8-byte block counts, so the
// registers of COM1 (3FC/3FE hex), COM2 (2FC/2FE hex) and of any base given
// by a port-address file are all served:
//   offset 6, modem status: the line's; offset 4, modem control: the
//     line's, and a write goes to the line, whose failure is the write's;
//   any other offset reads 0 and ignores writes.
//
// With CALLROLL_IOPORTS=file:PATH the registers are simulated instead:
// register A is byte A of the file PATH, read afresh at every read (a file
// shorter than A + 1 bytes, or none, reads 0) and written at every write
// (the file is created or extended with zero bytes as needed). An empty PATH
// fails every access with fail::kBadFileName. Any other non-empty
// CALLROLL_IOPORTS makes every register access fail with
// fail::kDeviceUnavailable.
//
// Where the platform says the carrier is gone whatever the registers hold
// (carrierForcedOff), offset 6 reads 0 in both modes.
#pragma once

#include <cstdint>
#include <string>

#include "base/env_lookup.h"
#include "platform/platform.h"

namespace callroll {

class RegisterPorts : public IoPorts {
 public:
  Status read(std::uint16_t address, std::uint8_t* value) override;
  Status write(std::uint16_t address, std::uint8_t value) override;
  // The modem status emulated from a line that reports its hang-up
  // (lineReportsHangUp); never in the file mode.
  bool statusFollowsLine(std::uint16_t address) override;

 protected:
  // The registers chosen by CALLROLL_IOPORTS in `env`, read once, here.
  explicit RegisterPorts(const EnvLookup& env);

  // The line's modem status and modem control registers, and a write of
  // the latter.
  virtual std::uint8_t lineStatus() = 0;
  virtual std::uint8_t lineControl() = 0;
  virtual Status setLineControl(std::uint8_t value) = 0;
  // Byte `address` of the file at `path` (not empty), as described above;
  // failures carry the code of the system's error.
  virtual Status readFileByte(const std::string& path, std::uint16_t address,
                              std::uint8_t* value) = 0;
  virtual Status writeFileByte(const std::string& path, std::uint16_t address,
                               std::uint8_t value) = 0;
  // Whether the open line reports the loss of its connection as a hang-up
  // of its reads, so that its modem status need not be polled.
  virtual bool lineReportsHangUp() { return false; }
  // True when the modem status must read no carrier, whatever it holds.
  virtual bool carrierForcedOff() { return false; }

 private:
  enum class Mode { kLine, kFile, kInvalid };
  Mode mode_ = Mode::kLine;
  std::string path_;
};

}  // namespace callroll
