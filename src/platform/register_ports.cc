#include "platform/register_ports.h"

#include <optional>

namespace callroll {

namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::uint16_t kOffsetMask = 7;
constexpr std::uint16_t kModemControl = 4;
constexpr std::uint16_t kModemStatus = 6;

}  // namespace

RegisterPorts::RegisterPorts(const EnvLookup& env) {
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
  if ((address & kOffsetMask) == kModemStatus && carrierForcedOff()) {
    *value = 0;
    return Status();
  }
  if (mode_ == Mode::kFile) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    *value = 0;
    return readFileByte(path_, address, value);
  }
  switch (address & kOffsetMask) {
    case kModemStatus: *value = lineStatus(); break;
    case kModemControl: *value = lineControl(); break;
    default: *value = 0; break;
  }
  return Status();
}

bool RegisterPorts::statusFollowsLine(std::uint16_t address) {
  return mode_ == Mode::kLine && (address & kOffsetMask) == kModemStatus &&
         lineReportsHangUp();
}

Status RegisterPorts::write(std::uint16_t address, std::uint8_t value) {
  if (mode_ == Mode::kInvalid) return Status::Fail(fail::kDeviceUnavailable);
  if (mode_ == Mode::kFile) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    return writeFileByte(path_, address, value);
  }
  if ((address & kOffsetMask) == kModemControl) return setLineControl(value);
  return Status();
}

}  // namespace callroll
