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
// CheckCarrier. Marks phase 600 for the port choice; for "COM3:"/"COM4:"
// installs the port-file box and marks 910 while "Com3.Def"/"Com4.Def" is read
// (the first number lands in controlRegister before the second is read);
// installs the error log and marks 700 for the open. Failures are raised
// through `control`; a lost carrier throws GoToExitPhase.
void OpenCallerLine(Platform& platform, FailureControl& control,
                    const DropInfo& drop, const Settings& settings,
                    ModemPort* port);

// Does nothing in a local run. Otherwise, under phase 800, sends one CR and
// reads the status register: a value above 128 is a carrier; anything else
// resets the local text window, clears the local screen, writes four empty
// lines to it and throws GoToExitPhase.
void CheckCarrier(Platform& platform, FailureControl& control,
                  const ModemPort& port);

// Waits for one character from the line. Returns nothing when the other side
// hangs up or the status register fails the carrier test while it waits
// (looked at every kCarrierPollMs). Line failures are raised through
// `control`.
std::optional<char> readLineChar(Platform& platform, FailureControl& control,
                                 const ModemPort& port);

}  // namespace callroll
