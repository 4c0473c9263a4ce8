#include "online/modem_port.h"

#include <cmath>
#include <memory>
#include <string_view>

#include "base/number.h"

namespace callroll {

namespace {

struct PortRow {
  std::string_view port;
  std::string_view baseName;
  std::uint16_t controlRegister;  // 0: read from the port-address file
  std::uint16_t statusRegister;
};

// The UARTs at base 3F8 and 2F8 hex have fixed registers; the third and
// fourth ports vary from machine to machine, so their addresses come from a
// file beside the configuration.
constexpr PortRow kPortTable[] = {
    {"COM1:", "COM1", 1020, 1022},
    {"COM2:", "COM2", 764, 766},
    {"COM3:", "Com3", 0, 0},
    {"COM4:", "Com4", 0, 0},
};

constexpr std::string_view kSevenBitFrame = ",E,7,1,CS,DS,CD";
constexpr std::string_view kEightBitFrame = ",N,8,1,CS,DS,CD";

bool carrierPresent(std::uint8_t status) { return status > 128; }

// Reads the number fields of a port-address file one by one: blanks and line
// ends before a field are skipped; a field ends at a blank, a comma or the end
// of its line, and a comma after it (blanks may stand before the comma) is
// taken as its separator.
class NumberFields {
 public:
  NumberFields(InputFile& file, FailureControl& control)
      : file_(file), control_(control) {}

  // The next field as a register address (see OpenCallerLine for what a
  // field may hold).
  std::uint16_t nextAddress() {
    while (skipBlanks()) {
      if (file_.atEnd()) control_.raise(fail::kInputPastEnd);
      control_.check(file_.readLine(&line_));
      pos_ = 0;
    }
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != ',')
      ++pos_;
    std::string_view field =
        std::string_view(line_).substr(start, pos_ - start);
    skipBlanks();
    if (pos_ < line_.size() && line_[pos_] == ',') ++pos_;

    float value = 0;
    control_.check(readNumber(field, &value));
    float whole = std::trunc(value);
    if (whole == 0) control_.raise(fail::kIllegalFunctionCall);
    if (whole < 1 || whole > 65535) control_.raise(fail::kOverflow);
    return static_cast<std::uint16_t>(whole);
  }

 private:
  // Skips blanks on the current line; true when the line is used up.
  bool skipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    return pos_ >= line_.size();
  }

  InputFile& file_;
  FailureControl& control_;
  std::string line_;
  size_t pos_ = 0;
};

void readPortFile(Platform& platform, FailureControl& control,
                  ModemPort* port) {
  std::unique_ptr<InputFile> file;
  control.check(platform.files.openRead(port->baseName + ".Def", &file));
  NumberFields fields(*file, control);
  // The control register is kept as soon as it is read, so that a file
  // holding only that one number still lets the exit raise DTR there.
  port->controlRegister = fields.nextAddress();
  port->statusRegister = fields.nextAddress();
  control.check(file->close());
}

std::string withoutLeadingBlanks(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

void OpenCallerLine(Platform& platform, FailureControl& control,
                    const DropInfo& drop, const Settings& settings,
                    ModemPort* port) {
  control.setPhase(PhaseNumber::k600);
  if (platform.line.isOpen()) control.check(platform.line.close());
  port->isLocal = false;
  if (drop.port == "COM0:") {
    port->isLocal = true;
    return;
  }

  for (const PortRow& row : kPortTable) {
    if (drop.port != row.port) continue;
    port->baseName = row.baseName;
    if (row.controlRegister != 0) {
      port->controlRegister = row.controlRegister;
      port->statusRegister = row.statusRegister;
    } else {
      // The port-file box stays in force after the file is read, through the
      // rest of the port choice, until the error log takes over for the open.
      control.install(FailureHandler::kPortFileBox);
      PhaseMark reading(control, PhaseNumber::k910);
      readPortFile(platform, control, port);
    }
    break;
  }

  port->speedText = withoutLeadingBlanks(
      settings.useLockedRate ? drop.lockedRate : drop.connectRate);
  if (!drop.dataBits.empty() && drop.dataBits[0] == '7')
    port->frameText = kSevenBitFrame;
  else if (!drop.dataBits.empty() && drop.dataBits[0] == '8')
    port->frameText = kEightBitFrame;

  control.setPhase(PhaseNumber::k700);
  control.install(FailureHandler::kErrorLog);
  control.check(platform.line.open(port->baseName + ":" + port->speedText +
                                   port->frameText));
  CheckCarrier(platform, control, *port);
}

void CheckCarrier(Platform& platform, FailureControl& control,
                  const ModemPort& port) {
  if (port.isLocal) return;
  PhaseMark mark(control, PhaseNumber::k800);
  control.check(platform.line.write("\r"));
  // Without a status register there is nothing to test; the line's own
  // hang-up report still ends every wait for a key.
  if (port.statusRegister == 0) return;
  std::uint8_t status = 0;
  control.check(platform.ports.read(port.statusRegister, &status));
  if (carrierPresent(status)) return;
  control.check(platform.console.resetWindow());
  control.check(platform.console.clear());
  control.check(platform.console.write("\r\n\r\n\r\n\r\n"));
  throw GoToExitPhase{};
}

std::optional<char> readLineChar(Platform& platform, FailureControl& control,
                                 const ModemPort& port) {
  for (;;) {
    char ch = 0;
    SerialPort::ReadResult result = SerialPort::ReadResult::kTimeout;
    control.check(platform.line.readChar(kCarrierPollMs, &ch, &result));
    switch (result) {
      case SerialPort::ReadResult::kChar:
        return ch;
      case SerialPort::ReadResult::kHungUp:
        return std::nullopt;
      case SerialPort::ReadResult::kTimeout:
        break;
    }
    if (port.statusRegister == 0) continue;
    std::uint8_t status = 0;
    control.check(platform.ports.read(port.statusRegister, &status));
    if (!carrierPresent(status)) return std::nullopt;
  }
}

}  // namespace callroll
