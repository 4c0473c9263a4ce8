#include "platform/serial_descriptor.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace callroll {

namespace {

constexpr std::string_view kPortNames[] = {"COM1", "COM2", "Com3", "Com4"};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII only: the names are ASCII, and a byte above 127 must never match.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isOption(std::string_view field) {
  if (field.size() < 2) return false;
  std::string_view name = field.substr(0, 2);
  bool known = sameIgnoringCase(name, "CS") || sameIgnoringCase(name, "DS") ||
               sameIgnoringCase(name, "CD");
  std::string_view value = field.substr(2);
  return known && (value.empty() || allDigits(value));
}

}  // namespace

int serialDescriptorPort(const std::string& descriptor) {
  std::string::size_type colon = descriptor.find(':');
  if (colon == std::string::npos) return 0;
  std::string_view name(descriptor.data(), colon);
  for (int i = 0; i < 4; ++i) {
    if (sameIgnoringCase(name, kPortNames[i])) return i + 1;
  }
  return 0;
}

Status parseSerialDescriptor(const std::string& descriptor,
                             SerialDescriptor* out) {
  SerialDescriptor d;
  d.port = serialDescriptorPort(descriptor);
  if (d.port == 0) return Status::Fail(fail::kBadFileName);
  std::string::size_type colon = descriptor.find(':');

  std::vector<std::string_view> fields;
  std::string_view rest(descriptor);
  rest.remove_prefix(colon + 1);
  while (true) {
    std::string::size_type comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  std::string_view speed = fields[0];
  if (!allDigits(speed) || speed.size() > 10) {
    return Status::Fail(fail::kBadFileMode);
  }
  unsigned long long bps =
      std::strtoull(std::string(speed).c_str(), nullptr, 10);
  if (bps == 0 || bps > 0xFFFFFFFFull) return Status::Fail(fail::kBadFileMode);
  d.speed = static_cast<unsigned long>(bps);

  if (fields.size() > 1 && !fields[1].empty()) {
    if (fields[1].size() != 1) return Status::Fail(fail::kBadFileMode);
    char p = upper(fields[1][0]);
    if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S') {
      return Status::Fail(fail::kBadFileMode);
    }
    d.parity = p;
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    std::string_view bits = fields[2];
    if (bits.size() != 1 || bits[0] < '5' || bits[0] > '8') {
      return Status::Fail(fail::kBadFileMode);
    }
    d.dataBits = bits[0] - '0';
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    std::string_view stop = fields[3];
    if (stop != "1" && stop != "2") return Status::Fail(fail::kBadFileMode);
    d.stopBits = stop[0] - '0';
  }
  for (std::size_t i = 4; i < fields.size(); ++i) {
    if (!isOption(fields[i])) return Status::Fail(fail::kBadFileMode);
  }
  *out = d;
  return Status();
}

}  // namespace callroll
