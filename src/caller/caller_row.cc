#include "caller/caller_row.h"

#include <array>
#include <cmath>

#include "base/number.h"
#include "base/text.h"

namespace callroll {

namespace {

constexpr std::array<const char*, 12> kMonthTexts = {
    " Jan", " Feb", " Mar", " Apr", " May", " Jun",
    " Jul", " Aug", "Sept", " Oct", " Nov", " Dec"};

constexpr int kToneLow = 3000;
constexpr int kToneHigh = 3600;
constexpr double kToneTicks = 0.5;

std::string fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string rightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

bool isFiveDigits(const std::string& text) {
  if (text.size() != 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A rate above 9600 whose text is not five digits, from its value: thousands
// with one decimal (cut, not rounded, as the five-digit texts are) up to
// 999.9, then whole thousands with a "k".
std::string thousands(float rate) {
  double value = rate;
  if (value < 1e6) {
    long tenths = static_cast<long>(std::floor(value / 100));
    return rightAligned(
        std::to_string(tenths / 10) + "." + std::to_string(tenths % 10), 5);
  }
  if (value < 1e7)
    return std::to_string(static_cast<long>(std::floor(value / 1000))) + "k";
  return "*****";
}

std::string rateValue(const std::string& rate) {
  float value = 0;
  throwIfFailed(readNumber(rate, &value));
  if (value <= 9600) return " " + rate;
  if (isFiveDigits(rate)) return " " + rate.substr(0, 2) + "." + rate[2];
  return thousands(value);
}

std::string extra1CellOf(const std::string& value) {
  return fit(value.size() < 4 ? " " + value : value, 5);
}

std::string extra2CellOf(const std::string& value) {
  std::string text(withoutLeadingBlanks(value));
  switch (text.size()) {
    case 0:
      return "    ";
    case 1:
      return "  " + text + " ";
    case 2:
      return " " + text + " ";
    case 3:
      return text + " ";
    default:
      return text.substr(0, 4);
  }
}

}  // namespace

std::string sanitizeCell(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || byte == 200 || byte == 255) c = '?';
  }
  return out;
}

std::string formatDateCell(int month, int day) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 0) day = 0;
  if (day > 99) day = 99;
  std::string dayText = std::to_string(day);
  return std::string(kMonthTexts[month - 1]) + "." + rightAligned(dayText, 2);
}

std::string formatTimeCell(int hour, int minute) {
  char suffix = 'a';
  if (hour > 12) {
    hour -= 12;
    suffix = 'p';
  }
  if (hour == 12) suffix = 'p';
  if (hour == 0) hour = 12;
  std::string minutes = std::to_string(minute);
  if (minutes.size() < 2) minutes = "0" + minutes;
  return rightAligned(std::to_string(hour) + ":" + minutes + suffix, 6);
}

// Every drop-file value is made safe before any cell is formed from it; the
// replacement is byte for byte, so the widths come out as for the raw text.
CallerRow buildCallerRow(const DropInfo& drop, float extra1Selector,
                         float extra2Selector, const ClockTime& now) {
  const std::string connectRate = sanitizeCell(drop.connectRate);
  const std::string uploads = sanitizeCell(drop.uploads);
  const std::string downloads = sanitizeCell(drop.downloads);

  CallerRow row;
  row.nameCell = fit(sanitizeCell(drop.userName), 24);
  row.fromCell = fit(sanitizeCell(drop.callingFrom), 19);
  row.dateCell = formatDateCell(now.month, now.day);
  row.timeCell = formatTimeCell(now.hour, now.minute);

  std::string value1;
  row.extra1Header = "Baud";
  if (extra1Selector == 2) {
    value1 = "Lockd";
  } else if (extra1Selector == 3) {
    row.extra1Header = "D/ls";
    value1 = " " + downloads;
  } else if (extra1Selector == 4) {
    row.extra1Header = "U/ls";
    value1 = " " + uploads;
  } else if (extra1Selector <= 1) {
    value1 = rateValue(connectRate);
  } else {
    value1 = connectRate;
  }
  row.extra1Cell = extra1CellOf(value1);

  std::string value2;
  if (extra2Selector == 2) {
    row.extra2Header = "Levl";
    value2 = sanitizeCell(drop.securityLevel);
  } else if (extra2Selector == 3) {
    row.extra2Header = "U/ls";
    value2 = uploads;
  } else if (extra2Selector == 4) {
    row.extra2Header = "D/ls";
    value2 = downloads;
  } else {
    row.extra2Header = "Node";
    value2 = sanitizeCell(drop.node);
  }
  row.extra2Cell = extra2CellOf(value2);
  return row;
}

// The counter is the single-precision count plus 5, stepped down by 1 while
// above 0, so a fractional count sounds one pair more than its whole part
// would (1.5 gives seven pairs). A counter too large to step down at all
// would never end; the signal then stops after its first pair.
void signalArrival(Console& console, float toneCount) {
  throwIfFailed(console.clear());
  if (!(toneCount > 0)) return;
  for (float counter = toneCount + 5; counter > 0;) {
    throwIfFailed(console.tone(kToneLow, kToneTicks));
    throwIfFailed(console.tone(kToneHigh, kToneTicks));
    float next = counter - 1;
    if (next == counter) break;
    counter = next;
  }
}

}  // namespace callroll
