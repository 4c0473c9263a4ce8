#include "online/modem_port.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/codes.h"
#include "base/number.h"
#include "base/text.h"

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
  explicit NumberFields(InputFile& file) : file_(file) {}

  // The next field as a register address (see OpenCallerLine for what a
  // field may hold).
  std::uint16_t nextAddress() {
    while (skipBlanks()) {
      if (file_.atEnd()) throwFailure(fail::kInputPastEnd);
      throwIfFailed(file_.readLine(&line_));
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
    throwIfFailed(readNumber(field, &value));
    float whole = std::trunc(value);
    if (whole == 0) throwFailure(fail::kIllegalFunctionCall);
    if (whole < 1 || whole > 65535) throwFailure(fail::kOverflow);
    return static_cast<std::uint16_t>(whole);
  }

 private:
  // Skips blanks on the current line; true when the line is used up.
  bool skipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    return pos_ >= line_.size();
  }

  InputFile& file_;
  std::string line_;
  size_t pos_ = 0;
};

}  // namespace

PortSource choosePort(const DropInfo& drop, ModemPort* port, bool lineNamed) {
  port->isLocal = false;
  // Boards that write the port "in DOS format" leave the colon out.
  std::string name = drop.port;
  if (name.size() == 4 && name.starts_with("COM") && name[3] >= '0' &&
      name[3] <= '9')
    name += ':';
  const bool listed =
      std::any_of(std::begin(kPortTable), std::end(kPortTable),
                  [&](const PortRow& row) { return name == row.port; });
  // A line the command line names carries a caller, never a local log-on.
  if (lineNamed && !listed) name = kPortTable[0].port;
  if (name == "COM0:") {
    port->isLocal = true;
    return PortSource::kLocal;
  }
  for (const PortRow& row : kPortTable) {
    if (name != row.port) continue;
    port->baseName = row.baseName;
    if (row.controlRegister == 0) return PortSource::kPortFile;
    port->controlRegister = row.controlRegister;
    port->statusRegister = row.statusRegister;
    break;
  }
  return PortSource::kTable;
}

void readPortFile(FileSystem& files, ModemPort* port) {
  std::unique_ptr<InputFile> file;
  throwIfFailed(files.openRead(
      files.fileInWorkingFolder(port->baseName + ".Def"), &file));
  NumberFields fields(*file);
  // The control register is kept as soon as it is read, so that a file
  // holding only that one number still lets the exit raise DTR there.
  port->controlRegister = fields.nextAddress();
  port->statusRegister = fields.nextAddress();
  throwIfFailed(file->close());
}

void setLineParameters(const DropInfo& drop, const Settings& settings,
                       ModemPort* port) {
  port->speedText = std::string(withoutLeadingBlanks(
      settings.useLockedRate ? drop.lockedRate : drop.connectRate));
  if (!drop.dataBits.empty() && drop.dataBits[0] == '7')
    port->frameText = kSevenBitFrame;
  else if (!drop.dataBits.empty() && drop.dataBits[0] == '8')
    port->frameText = kEightBitFrame;
}

std::string lineDescriptor(const ModemPort& port) {
  return port.baseName + ":" + port.speedText + port.frameText;
}

void checkCarrier(Platform& platform, const ModemPort& port) {
  if (port.isLocal) return;
  throwIfFailed(platform.line.write(codes::kCallerLineEnd));
  // Without a status register there is nothing to test; the line's own
  // hang-up report still ends every wait for a key.
  if (port.statusRegister == 0) return;
  std::uint8_t status = 0;
  throwIfFailed(platform.ports.read(port.statusRegister, &status));
  if (carrierPresent(status)) return;
  leaveForLostCarrier(platform);
}

void leaveForLostCarrier(Platform& platform) {
  throwIfFailed(platform.console.resetWindow());
  throwIfFailed(platform.console.clear());
  // Four empty lines: the cursor is left at the start of row 5.
  std::string emptyLines;
  for (int i = 0; i < 4; ++i) emptyLines += codes::kLineEnd;
  throwIfFailed(platform.console.write(emptyLines));
  throw CarrierLost{};
}

std::optional<char> readLineChar(Platform& platform, const ModemPort& port,
                                 long long idleLimitMs, long long endsAtMs) {
  const long long start = platform.clock.elapsedMs();
  // A line that reports its own hang-up is waited on until a key, the
  // hang-up or the idle limit, with no wake-up between.
  const bool polled = port.statusRegister == 0 ||
                      !platform.ports.statusFollowsLine(port.statusRegister);
  for (;;) {
    const long long now = platform.clock.elapsedMs();
    if (now >= endsAtMs) return std::nullopt;
    // No wait outlasts the run's time.
    long long left = std::min(
        polled ? kCarrierPollMs : idleLimitMs - (now - start), endsAtMs - now);
    int waitMs = static_cast<int>(std::clamp<long long>(left, 1, 1 << 30));
    char ch = 0;
    SerialPort::ReadResult result = SerialPort::ReadResult::kTimeout;
    throwIfFailed(platform.line.readChar(waitMs, &ch, &result));
    switch (result) {
      case SerialPort::ReadResult::kChar:
        return ch;
      case SerialPort::ReadResult::kHungUp:
        return std::nullopt;
      case SerialPort::ReadResult::kTimeout:
        break;
    }
    if (platform.clock.elapsedMs() >= endsAtMs) return std::nullopt;
    // A caller who never answers would hold the node for ever.
    if (platform.clock.elapsedMs() - start >= idleLimitMs)
      leaveForLostCarrier(platform);
    if (port.statusRegister == 0) continue;
    std::uint8_t status = 0;
    throwIfFailed(platform.ports.read(port.statusRegister, &status));
    if (!carrierPresent(status)) return std::nullopt;
  }
}

}  // namespace callroll
