#include "platform/telnet.h"

namespace callroll {

namespace {

using namespace telnet;

std::size_t index(char option) { return static_cast<unsigned char>(option); }

// What the door does on its own side: no echo on the client's side, no
// go-ahead it would have to wait for, eight-bit data.
bool supportedHere(char option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// What the client may do: send eight-bit data, leave out go-aheads. Its
// echo is refused: the door's side echoes (or deliberately does not), and
// two echoing ends would bounce every key.
bool acceptedThere(char option) {
  return option == kBinary || option == kSuppressGoAhead;
}

bool isCommand(char byte) { return static_cast<unsigned char>(byte) >= 240; }

}  // namespace

Telnet::Telnet(Role role) : role_(role) {}

std::string Telnet::offers() {
  if (role_ == Role::kQuiet || offered_) return "";
  offered_ = true;
  std::string out;
  for (char option : {kEcho, kSuppressGoAhead, kBinary}) {
    here_[index(option)] = Side::kWantYes;
    out += {kIac, kWill, option};
  }
  there_[index(kBinary)] = Side::kWantYes;
  out += {kIac, kDo, kBinary};
  return out;
}

bool Telnet::receive(char byte, char* data) {
  switch (parse_) {
    case Parse::kData:
      if (byte == kIac) {
        parse_ = Parse::kIac;
        return false;
      }
      *data = byte;
      return true;
    case Parse::kIac:
      parse_ = Parse::kData;
      return afterIac(byte, data);
    case Parse::kVerb:
      parse_ = Parse::kData;
      negotiate(verb_, byte);
      return false;
    case Parse::kSub:
      if (byte == kIac) parse_ = Parse::kSubIac;
      return false;
    case Parse::kSubIac:
      // IAC IAC is a 255 inside the subnegotiation, IAC SE its end. Any
      // other command means the end went missing: the command is taken as
      // the first thing after the subnegotiation.
      if (byte == kIac) {
        parse_ = Parse::kSub;
        return false;
      }
      parse_ = Parse::kData;
      if (byte == kSe) return false;
      return afterIac(byte, data);
  }
  return false;
}

bool Telnet::afterIac(char byte, char* data) {
  if (byte == kIac) {
    *data = kIac;
    return true;
  }
  if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
    verb_ = byte;
    parse_ = Parse::kVerb;
    return false;
  }
  if (byte == kSb) {
    parse_ = Parse::kSub;
    return false;
  }
  if (isCommand(byte)) return false;  // NOP, GA, AYT, a stray SE, ...
  // No command at all: the IAC is dropped, the byte is what was typed.
  *data = byte;
  return true;
}

std::string Telnet::receiveAll(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    char data = 0;
    if (receive(byte, &data)) out += data;
  }
  return out;
}

std::string Telnet::takeReplies() {
  std::string out;
  for (unsigned short slot : order_) {
    out += {kIac, waiting_[slot], static_cast<char>(slot & 0xFF)};
    waiting_[slot] = 0;
  }
  order_.clear();
  return out;
}

bool Telnet::enabledHere(char option) const {
  return here_[index(option)] == Side::kYes;
}

bool Telnet::enabledThere(char option) const {
  return there_[index(option)] == Side::kYes;
}

// RFC 1143, section 7, for the states the door can be in. A request for
// what is in force already, and the answer to a request of the door's own,
// change nothing and are not answered: that is what ends every exchange.
void Telnet::negotiate(char verb, char option) {
  if (role_ == Role::kQuiet) return;
  const bool aboutHere = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  Side& side = aboutHere ? here_[index(option)] : there_[index(option)];
  std::array<bool, 256>& refused = aboutHere ? refusedHere_ : refusedThere_;
  const bool allowed =
      aboutHere ? supportedHere(option) : acceptedThere(option);
  const char yes = aboutHere ? kWill : kDo;
  const char no = aboutHere ? kWont : kDont;
  switch (side) {
    case Side::kNo:
      if (!enable) return;
      if (allowed) {
        side = Side::kYes;
        reply(yes, option);
      } else if (!refused[index(option)]) {
        // Refused once: a client that asks again after the refusal is
        // not answered again, so that it cannot start a loop.
        refused[index(option)] = true;
        reply(no, option);
      }
      return;
    case Side::kYes:
      if (enable) return;
      side = Side::kNo;
      reply(no, option);
      return;
    case Side::kWantYes:
      side = enable ? Side::kYes : Side::kNo;
      return;
  }
}

void Telnet::reply(char verb, char option) {
  const bool aboutHere = verb == kWill || verb == kWont;
  const auto slot =
      static_cast<unsigned short>(index(option) + (aboutHere ? 256 : 0));
  if (waiting_[slot] == 0) order_.push_back(slot);
  waiting_[slot] = verb;
}

std::string Telnet::escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    out += byte;
    if (byte == kIac) out += kIac;
  }
  return out;
}

}  // namespace callroll
