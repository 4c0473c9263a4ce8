#include "platform/system_serial_port.h"

#include <utility>

namespace callroll {

SystemSerialPort::SystemSerialPort(EnvLookup env) : env_(std::move(env)) {}

Status SystemSerialPort::open(const std::string& descriptor) {
  if (open_ != Open::kNone) return Status::Fail(fail::kFileAlreadyOpen);
  SerialDescriptor d;
  Status parsed = parseSerialDescriptor(descriptor, &d);
  int port = parsed.ok() ? d.port : serialDescriptorPort(descriptor);
  if (port == 0) return parsed;
  // A socket or standard input and output has no speed or framing to set,
  // and boards that hand the door such a line often write a rate of 0, none
  // or a word where the speed stands: only a serial device needs them.
  LineDevice device = lineDevice(env_, port);
  if (device.kind == LineDevice::Kind::kSocket)
    return openSocket(device.socket);
  if (device.kind != LineDevice::Kind::kStdio && !parsed.ok()) return parsed;
  d.port = port;
  Status opened = openDevice(device, d);
  if (opened.ok()) open_ = Open::kDevice;
  return opened;
}

Status SystemSerialPort::openSocket(int socket) {
  if (socket < 0) return Status::Fail(fail::kBadFileName);
  if (!socket_ || socketNumber_ != socket) {
    socket_ = makeSocketLine(socket);
    socketNumber_ = socket;
  }
  Status opened = socket_->open();
  if (!opened.ok()) return opened;
  socketLineOpened();
  open_ = Open::kSocket;
  return Status();
}

bool SystemSerialPort::isOpen() const { return open_ != Open::kNone; }

Status SystemSerialPort::write(std::string_view bytes) {
  switch (open_) {
    case Open::kSocket:
      return socket_->write(bytes);
    case Open::kDevice:
      return writeDevice(bytes);
    case Open::kNone:
      break;
  }
  return Status::Fail(fail::kBadFileNumber);
}

Status SystemSerialPort::readChar(int timeoutMs, char* ch, ReadResult* result) {
  switch (open_) {
    case Open::kSocket:
      return socket_->readChar(timeoutMs, ch, result);
    case Open::kDevice:
      return readDeviceChar(timeoutMs, ch, result);
    case Open::kNone:
      break;
  }
  return Status::Fail(fail::kBadFileNumber);
}

Status SystemSerialPort::close() {
  Status closed;
  if (open_ == Open::kDevice) closed = closeDevice();
  // A socket's connection is the board's and outlasts the line.
  if (open_ == Open::kSocket) socket_->close();
  open_ = Open::kNone;
  return closed;
}

std::uint8_t SystemSerialPort::modemStatus() {
  if (open_ == Open::kSocket) return socket_->modemStatus();
  return deviceStatus();
}

std::uint8_t SystemSerialPort::modemControl() {
  if (open_ == Open::kSocket) return kUnknownModemControl;
  return deviceControl();
}

Status SystemSerialPort::setModemControl(std::uint8_t value) {
  if (open_ == Open::kSocket) return Status();
  return setDeviceControl(value);
}

bool SystemSerialPort::reportsHangUp() {
  switch (open_) {
    case Open::kSocket:
      return true;
    case Open::kDevice:
      return deviceReportsHangUp();
    case Open::kNone:
      break;
  }
  return false;
}

}  // namespace callroll
