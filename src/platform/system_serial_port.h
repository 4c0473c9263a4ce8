// The caller's line as both systems' serial ports (posix/serial.h,
// win32/serial.h) serve it: the port's line (line_devices.h) is either the
// board's socket, served by the system's socket line (socket_line.h), or a
// line of the system's own (a device, and on POSIX standard input and
// output), served by the subclass.
//
// The port fails an open while it is open with fail::kFileAlreadyOpen, a
// write or read while it is closed with fail::kBadFileNumber; closing a
// closed port does nothing. The socket line of a socket is made at the first
// open of that socket and kept until the port is destroyed, so that the
// telnet session goes on over the close between the passes; a close leaves
// the connection as it is. A value "socket:" followed by anything but a
// number fails the open with fail::kBadFileName. While the socket line is
// the open line, the modem status is its own (SocketLine::modemStatus), the
// modem control register reads 0x03 and a write to it does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/line_devices.h"
#include "platform/platform.h"
#include "platform/register_ports.h"
#include "platform/serial_descriptor.h"
#include "platform/socket_line.h"

namespace callroll {

class SystemSerialPort : public SerialPort, public ModemRegisters {
 public:
  SystemSerialPort(const SystemSerialPort&) = delete;
  SystemSerialPort& operator=(const SystemSerialPort&) = delete;

  Status open(const std::string& descriptor) final;
  bool isOpen() const final;
  Status write(std::string_view bytes) final;
  Status readChar(int timeoutMs, char* ch, ReadResult* result) final;
  Status close() final;

  std::uint8_t modemStatus() final;
  std::uint8_t modemControl() final;
  Status setModemControl(std::uint8_t value) final;
  // The socket line reports its hang-up; the system's own line says.
  bool reportsHangUp() final;

 protected:
  // `env` maps the port names to lines (line_devices.h).
  explicit SystemSerialPort(EnvLookup env);
  ~SystemSerialPort() override = default;

  // True while the system's own line is the open line.
  bool deviceOpen() const { return open_ == Open::kDevice; }

  // The system's socket line on socket `socket` (not negative), not yet
  // opened.
  virtual std::unique_ptr<SocketLine> makeSocketLine(int socket) = 0;
  // The socket line has opened in place of the system's own line: what the
  // subclass keeps of its last own line may go.
  virtual void socketLineOpened() {}

  // The system's own line, as SerialPort describes it: opening `device` (of
  // kind kSystem or kStdio) with the descriptor `d`, called only while no
  // line is open; writing, reading and closing, called only while it is
  // open (deviceOpen).
  virtual Status openDevice(const LineDevice& device,
                            const SerialDescriptor& d) = 0;
  virtual Status writeDevice(std::string_view bytes) = 0;
  virtual Status readDeviceChar(int timeoutMs, char* ch,
                                ReadResult* result) = 0;
  virtual Status closeDevice() = 0;

  // Its modem registers, as ModemRegisters describes them, open or closed,
  // whenever the socket line is not the open line.
  virtual std::uint8_t deviceStatus() = 0;
  virtual std::uint8_t deviceControl() = 0;
  virtual Status setDeviceControl(std::uint8_t value) = 0;
  // ModemRegisters::reportsHangUp for the system's own line.
  virtual bool deviceReportsHangUp() { return false; }

 private:
  enum class Open { kNone, kDevice, kSocket };

  Status openSocket(int socket);

  EnvLookup env_;
  Open open_ = Open::kNone;  // which line is open, if any
  // The socket line, kept over closes.
  std::unique_ptr<SocketLine> socket_;
  int socketNumber_ = -1;
};

}  // namespace callroll
