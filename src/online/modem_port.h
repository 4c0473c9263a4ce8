// The caller's serial line: choosing the port, opening it, and the carrier
// test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "caller/drop_file.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "run/failure.h"

namespace callroll {

struct ModemPort {
  bool isLocal = false;
  std::string baseName;               // "COM1", "COM2", "Com3", "Com4"
  std::uint16_t controlRegister = 0;  // 0: not set
  std::uint16_t statusRegister = 0;   // 0: not set
  std::string speedText;
  std::string frameText;
};

// How long one wait on the line lasts before the carrier is looked at again.
inline constexpr int kCarrierPollMs = 50;

// Closes the line if open, then sets up *port from the drop file and the
// settings and, unless the caller is local, opens the line and runs
// CheckCarrier.
//
// Phases and handlers: phase 600 for the closing of the previous line and the
// port choice, under the handler in force. For "COM3:" and "COM4:" the
// port-file box is installed and stays in force through the rest of the port
// choice; "Com3.Def" or "Com4.Def" is read under phase 910. Then phase 700
// with the error log installed for the open; the error log stays in force on
// return. A local caller ("COM0:") returns right after isLocal is set: nothing
// is opened and no register address is touched. A port outside the table
// leaves baseName and both addresses as they were, so on the first call the
// descriptor begins with ":".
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
//
// Failures are raised through `control` with the phase in force; a lost
// carrier throws GoToExitPhase with the line left open.
void OpenCallerLine(Platform& platform, FailureControl& control,
                    const DropInfo& drop, const Settings& settings,
                    ModemPort* port);

// Does nothing in a local run. Otherwise, under phase 800, sends one CR and
// reads the status register: a value above 128 is a carrier; anything else
// resets the local text window, clears the local screen, writes four empty
// lines to it and throws GoToExitPhase. With no status register (0, only for
// a port outside the table, which the platform refuses to open) nothing is
// read and the carrier counts as present: the line's own hang-up report
// still ends every wait for a key. Restores the phase mark before it on
// return.
void CheckCarrier(Platform& platform, FailureControl& control,
                  const ModemPort& port);

// Waits for one character from the line, blocking in waits of
// kCarrierPollMs. Returns nothing when the line reports a hang-up, or when
// after a quiet wait the status register fails the carrier test (with no
// status register only a hang-up ends the wait). Line and register failures
// are raised through `control` with the phase in force.
std::optional<char> readLineChar(Platform& platform, FailureControl& control,
                                 const ModemPort& port);

}  // namespace callroll
