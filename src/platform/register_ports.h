// The UART registers as every platform serves them, portable: emulated from
// the caller's line, or simulated in a file named by CALLROLL_IOPORTS. Each
// system (posix/io_ports.h, win32/io_ports.h) gives its access to the file's
// bytes; the line's modem registers come from its serial port
// (system_serial_port.h).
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
#include <functional>
#include <string>

#include "base/env_lookup.h"
#include "platform/platform.h"

namespace callroll {

// The modem status of a line without modem lines (a pipe, a
// pseudo-terminal, a socket) whose connection is up: DCD, DSR and CTS.
inline constexpr std::uint8_t kConnectedModemStatus = 0xB0;
// The modem control value reported where DTR and RTS cannot be read.
inline constexpr std::uint8_t kUnknownModemControl = 0x03;

// The modem status register for the modem lines that a device reports:
// DCD 0x80, RI 0x40, DSR 0x20, CTS 0x10.
std::uint8_t modemStatusOf(bool carrier, bool ring, bool dataSetReady,
                           bool clearToSend);

// The modem registers of a caller's line, as its serial port answers them.
class ModemRegisters {
 public:
  virtual std::uint8_t modemStatus() = 0;
  virtual std::uint8_t modemControl() = 0;
  // Sets the modem control register; fails as the line's own write does.
  virtual Status setModemControl(std::uint8_t value) = 0;
  // Whether the open line reports the loss of its connection as a hang-up
  // of its reads as soon as it happens, so that its modem status need not
  // be polled while a key is waited for.
  virtual bool reportsHangUp() { return false; }

 protected:
  ~ModemRegisters() = default;
};

// How a system reads and writes byte `address` of the register file at
// `path` (not empty), as described above; failures carry the code of the
// system's error.
struct RegisterFile {
  std::function<Status(const std::string& path, std::uint16_t address,
                       std::uint8_t* value)>
      read;
  std::function<Status(const std::string& path, std::uint16_t address,
                       std::uint8_t value)>
      write;
};

class RegisterPorts final : public IoPorts {
 public:
  // The registers chosen by CALLROLL_IOPORTS in `env`, read once, here:
  // emulated from `line` by default, simulated in a file through `file`.
  // `carrierForcedOff`, where given, says when the modem status must read
  // no carrier, whatever it holds. `line` outlives the registers.
  RegisterPorts(const EnvLookup& env, ModemRegisters& line, RegisterFile file,
                std::function<bool()> carrierForcedOff = {});

  Status read(std::uint16_t address, std::uint8_t* value) override;
  Status write(std::uint16_t address, std::uint8_t value) override;
  // The modem status emulated from a line that reports its hang-up
  // (ModemRegisters::reportsHangUp); never in the file mode.
  bool statusFollowsLine(std::uint16_t address) override;

 private:
  enum class Mode { kLine, kFile, kInvalid };
  ModemRegisters& line_;
  RegisterFile file_;
  std::function<bool()> carrierForcedOff_;
  Mode mode_ = Mode::kLine;
  std::string path_;
};

}  // namespace callroll
