#include "platform/register_ports.h"

#include <optional>
#include <utility>

namespace callroll {

namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::uint16_t kOffsetMask = 7;
constexpr std::uint16_t kModemControl = 4;
constexpr std::uint16_t kModemStatus = 6;

}  // namespace

std::uint8_t modemStatusOf(bool carrier, bool ring, bool dataSetReady,
                           bool clearToSend) {
  std::uint8_t value = 0;
  if (carrier) value |= 0x80;
  if (ring) value |= 0x40;
  if (dataSetReady) value |= 0x20;
  if (clearToSend) value |= 0x10;
  return value;
}

RegisterPorts::RegisterPorts(const EnvLookup& env, ModemRegisters& line,
                             RegisterFile file,
                             std::function<bool()> carrierForcedOff)
    : line_(line),
      file_(std::move(file)),
      carrierForcedOff_(carrierForcedOff ? std::move(carrierForcedOff)
                                         : [] { return false; }) {
  std::optional<std::string> value = env("CALLROLL_IOPORTS");
  if (!value || value->empty()) return;
  if (value->starts_with(kFilePrefix)) {
    mode_ = Mode::kFile;
    path_ = value->substr(kFilePrefix.size());
  } else {
    mode_ = Mode::kInvalid;
  }
}

Status RegisterPorts::read(std::uint16_t address, std::uint8_t* value) {
  if (mode_ == Mode::kInvalid) return Status::Fail(fail::kDeviceUnavailable);
  if ((address & kOffsetMask) == kModemStatus && carrierForcedOff_()) {
    *value = 0;
    return Status();
  }
  if (mode_ == Mode::kFile) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    *value = 0;
    return file_.read(path_, address, value);
  }
  switch (address & kOffsetMask) {
    case kModemStatus:
      *value = line_.modemStatus();
      break;
    case kModemControl:
      *value = line_.modemControl();
      break;
    default:
      *value = 0;
      break;
  }
  return Status();
}

bool RegisterPorts::statusFollowsLine(std::uint16_t address) {
  return mode_ == Mode::kLine && (address & kOffsetMask) == kModemStatus &&
         line_.reportsHangUp();
}

Status RegisterPorts::write(std::uint16_t address, std::uint8_t value) {
  if (mode_ == Mode::kInvalid) return Status::Fail(fail::kDeviceUnavailable);
  if (mode_ == Mode::kFile) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    return file_.write(path_, address, value);
  }
  if ((address & kOffsetMask) == kModemControl)
    return line_.setModemControl(value);
  return Status();
}

}  // namespace callroll
