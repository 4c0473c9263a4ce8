// The telnet protocol (RFC 854, RFC 855) as a door speaks it on a caller's
// connection: portable, with no system call, so that every platform's socket
// line shares it.
//
// Input. Telnet separates the data a caller types from its commands: IAC
// (255) starts a command, IAC IAC is the data byte 255, IAC WILL/WONT/DO/DONT
// X negotiates option X, IAC SB ... IAC SE is a subnegotiation (in which IAC
// IAC again stands for 255), and IAC followed by any other command byte (NOP,
// GA, AYT, ...) is a command of two bytes. A sequence may be split across any
// number of reads: the parser keeps its place from one byte to the next.
// Commands and subnegotiations are taken out and never reach the data; an
// IAC followed by a byte that is no command (below 240) is dropped and that
// byte is data; a subnegotiation lasts until IAC SE (an IAC followed by any
// other command byte ends it too, and that command is then taken as such).
//
// Negotiation. The door's side offers ECHO, SUPPRESS-GO-AHEAD and BINARY
// (WILL): the client then sends each character as it is typed and neither
// echoes it nor waits for a go-ahead, and bytes of code page 437 pass
// unchanged. It asks the client for BINARY too (DO) and accepts its
// SUPPRESS-GO-AHEAD. Every other option is refused (WONT, DONT), once: a
// request for it that comes again is not answered again. Each side
// of each option follows the state machine of RFC 1143 (the Q method; the
// door never turns an option off of its own accord, so it needs neither the
// queue nor the states of a pending refusal): a request is answered only
// when it changes the state of the option, and an answer to one of the
// door's own offers is not answered again, so that no two ends can loop.
// At most one answer waits per option and side: when a client turns an
// option on and off again before the waiting answer was taken, that answer
// is replaced by the one for the state the option is now in, keeping its
// place. However a client floods, what waits is bounded (512 answers).
//
// Output. escape() doubles every byte 255 so that the caller receives it as
// data. Nothing else is changed: in particular a CR is sent without the NUL
// or LF that the telnet NVT puts after a bare CR.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace callroll {

// The commands (RFC 854) and the options in use.
namespace telnet {
constexpr char kIac = '\xff';   // interpret as command: the next byte is one
constexpr char kDont = '\xfe';  // refuses an option of the other side
constexpr char kDo = '\xfd';    // asks the other side to use an option
constexpr char kWont = '\xfc';  // refuses to use an option
constexpr char kWill = '\xfb';  // offers to use an option
constexpr char kSb = '\xfa';    // a subnegotiation begins
constexpr char kGa = '\xf9';    // go ahead
constexpr char kNop = '\xf1';   // no operation
constexpr char kSe = '\xf0';    // the subnegotiation ends

constexpr char kBinary = '\x00';           // binary transmission (RFC 856)
constexpr char kEcho = '\x01';             // echo (RFC 857)
constexpr char kSuppressGoAhead = '\x03';  // no go-aheads (RFC 858)
}  // namespace telnet

class Telnet {
 public:
  // How the parser meets negotiation.
  enum class Role {
    kDoor,   // negotiates as described above; replies wait in takeReplies()
    kQuiet,  // drops every command and answers nothing (a line that is no
             // telnet connection but may carry its commands)
  };

  explicit Telnet(Role role);

  // The door's offers: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC WILL
  // BINARY, IAC DO BINARY. Marks each as asked for, so the client's answers
  // are taken as answers. Returns nothing for Role::kQuiet, and nothing at a
  // second call.
  std::string offers();

  // Takes one received byte. Returns true and sets *data when the byte is
  // (or completes) a data byte; false when it belongs to a command.
  bool receive(char byte, char* data);

  // The data bytes among `bytes`, in order (receive() for each).
  std::string receiveAll(std::string_view bytes);

  // The negotiation answers that the bytes received so far call for, in
  // the order they were first called for (one per option and side, as
  // above); empties them.
  std::string takeReplies();

  // Whether option `option` is in force on the door's side (WILL agreed) or
  // on the client's side (DO agreed).
  bool enabledHere(char option) const;
  bool enabledThere(char option) const;

  // `bytes` with every byte 255 doubled.
  static std::string escape(std::string_view bytes);

 private:
  // The state of one side of one option (RFC 1143): off, on, or asked for
  // by the door and not yet answered.
  enum class Side : unsigned char { kNo, kYes, kWantYes };
  enum class Parse : unsigned char { kData, kIac, kVerb, kSub, kSubIac };

  bool afterIac(char byte, char* data);
  void negotiate(char verb, char option);
  void reply(char verb, char option);

  Role role_;
  bool offered_ = false;
  Parse parse_ = Parse::kData;
  char verb_ = 0;
  std::array<Side, 256> here_{};   // the door's side: WILL and WONT it sends
  std::array<Side, 256> there_{};  // the client's side: DO and DONT it sends
  // The options whose request has been refused on each side.
  std::array<bool, 256> refusedHere_{};
  std::array<bool, 256> refusedThere_{};
  // The waiting answers: the verb for each option and side (0: none), and
  // the order in which they were called for, as option + 256 * side.
  std::array<char, 512> waiting_{};
  std::vector<unsigned short> order_;
};

}  // namespace callroll
