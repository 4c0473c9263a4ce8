#include "platform/socket_line.h"

#include <utility>

#include "platform/register_ports.h"

namespace callroll {

namespace {}  // namespace

SocketLine::SocketLine(LineKeys::Clock clock)
    : keys_(std::move(clock), &telnet_) {}

Status SocketLine::open() {
  if (open_) return Status();
  Status attached = attach();
  if (!attached.ok()) return attached;
  open_ = true;
  Status offered = send(telnet_.offers());
  if (!offered.ok()) open_ = false;
  return offered;
}

// No CR is turned into CR NUL as the telnet NVT would have it: the door
// writes CR and LF exactly as it wants them on the caller's screen, and the
// client was asked for binary mode.
Status SocketLine::write(std::string_view bytes) {
  if (!open_) return Status::Fail(fail::kBadFileNumber);
  return send(Telnet::escape(bytes));
}

Status SocketLine::readChar(int timeoutMs, char* ch,
                            SerialPort::ReadResult* result) {
  if (!open_) return Status::Fail(fail::kBadFileNumber);
  Status read = keys_.readKey(timeoutMs, source(), ch, result);
  // The answers go out as soon as the client's requests are read; a failure
  // to send them is met again by the next write.
  send(telnet_.takeReplies());
  return read;
}

void SocketLine::close() {
  if (!open_) return;
  keys_.settle(source());
  send(telnet_.takeReplies());
  open_ = false;
}

// A wait for a key may last the whole inactivity limit: the answers to the
// requests of one block go out before the next block is waited for, not
// only when the key has come.
LineKeys::BlockSource SocketLine::source() {
  return [this](int ms, char* into, std::size_t room, std::size_t* got,
                SerialPort::ReadResult* r) {
    send(telnet_.takeReplies());
    return readBlock(ms, into, room, got, r);
  };
}

std::uint8_t SocketLine::modemStatus() {
  if (!open_ || peerGone()) return 0;
  return kConnectedModemStatus;
}

}  // namespace callroll
