// The caller's serial line: choosing the port, opening it, and the carrier
// test. The run calls the steps in the order below; each throws Failure
// (base/failure.h) when it fails.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/failure.h"
#include "caller/drop_file.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace callroll {

struct ModemPort {
  bool isLocal = false;
  std::string baseName;               // "COM1", "COM2", "Com3", "Com4"
  std::uint16_t controlRegister = 0;  // 0: not set
  std::uint16_t statusRegister = 0;   // 0: not set
  std::string speedText;
  std::string frameText;
};

// Thrown by checkCarrier when the carrier is gone, after the local screen
// has been told: the run leaves for its exit phase with the line still open.
struct CarrierLost {};

// How long one wait on the line lasts before the carrier is looked at again.
inline constexpr int kCarrierPollMs = 50;

// How long a wait for a key, the caller's or a local one, lasts with no key
// before the caller counts as gone: five minutes unless the run sets another.
inline constexpr long long kDefaultIdleLimitMs = 5 * 60 * 1000;

// A reading of Clock::elapsedMs that no clock reaches: a wait without an
// end of the run's time.
inline constexpr long long kNoEnd = std::numeric_limits<long long>::max();

// What the local screen is told when the caller is gone: resets the text
// window, clears the screen and writes four empty lines; then throws
// CarrierLost. A console failure throws Failure instead.
[[noreturn]] void leaveForLostCarrier(Platform& platform);

// Where the register addresses of the chosen port come from.
enum class PortSource {
  kLocal,     // a local caller ("COM0:"): no line, no registers
  kTable,     // COM1 and COM2: set by choosePort; also any port outside the
              // table, which leaves baseName and both addresses as they were
  kPortFile,  // COM3 and COM4: readPortFile must read them
};

// Sets up *port from the drop file's port: isLocal false, then for "COM0:"
// isLocal true; for a port of the table its base name, and for COM1 and
// COM2 both addresses. A port outside the table changes nothing else, so on
// the first call the descriptor begins with ":". "COM" and one digit
// without the colon is the port with it ("COM1" is "COM1:").
//
// With `lineNamed` (the command line, or the DOOR32.SYS it names, chose the
// caller's line) the caller is on that line whatever the drop file says:
// "COM0:" and a port outside the table are taken as "COM1:", whose
// registers the line serves; "COM2:" to "COM4:" stay as they are. Never
// fails.
PortSource choosePort(const DropInfo& drop, ModemPort* port,
                      bool lineNamed = false);

// Reads the register addresses of port->baseName from the file baseName +
// ".Def" of the working folder, opened as a file by the path
// FileSystem::fileInWorkingFolder gives (COM3.Def is no device).
//
// The port-address file holds two number fields: blanks and line ends before
// a field are skipped; a field ends at a blank, a comma or its line end;
// whatever follows the second is ignored. Each field reads as a number and
// its whole part is the address. Since address 0 is never accessed, a field
// that reads as 0 (also text that is no number) fails with
// fail::kIllegalFunctionCall, and one outside 1 to 65535 with
// fail::kOverflow; a file that ends first fails with fail::kInputPastEnd. The
// first address lands in controlRegister before the second field is read, so
// a file with one good number still lets the exit raise DTR there. The file
// is read anew at every call.
void readPortFile(FileSystem& files, ModemPort* port);

// Sets speedText (connect rate, or locked rate when useLockedRate is set,
// without leading blanks) and frameText (from the first character of the
// data bits: "7" even parity, "8" none; anything else leaves it as it was).
// Never fails.
void setLineParameters(const DropInfo& drop, const Settings& settings,
                       ModemPort* port);

// The open descriptor: baseName, ":", speedText, frameText.
std::string lineDescriptor(const ModemPort& port);

// Does nothing in a local run. Otherwise sends one CR and reads the status
// register: a value above 128 is a carrier; anything else resets the local
// text window, clears the local screen, writes four empty lines to it and
// throws CarrierLost. With no status register (0, only for a port outside
// the table, which the platform refuses to open) nothing is read and the
// carrier counts as present: the line's own hang-up report still ends every
// wait for a key.
void checkCarrier(Platform& platform, const ModemPort& port);

// Waits for one character from the line, blocking in waits of
// kCarrierPollMs. Returns nothing when the line reports a hang-up, or when
// after a quiet wait the status register fails the carrier test (with no
// status register only a hang-up ends the wait). Where the status register
// follows the line (IoPorts::statusFollowsLine) the wait is one, up to the
// idle limit, and the register is read only after it. When idleLimitMs pass on
// the platform's clock with no character, leaves by leaveForLostCarrier.
// When the clock reaches endsAtMs (the end of the run's time) first, or has
// reached it already, returns nothing at once, without a read.
std::optional<char> readLineChar(Platform& platform, const ModemPort& port,
                                 long long idleLimitMs = kDefaultIdleLimitMs,
                                 long long endsAtMs = kNoEnd);

}  // namespace callroll
