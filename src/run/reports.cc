#include "run/reports.h"

#include "base/codes.h"

namespace callroll {

namespace {

using codes::kLineEnd;

Status writeLines(Console& console, std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) {
    Status status = console.write(line + std::string(kLineEnd));
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace

std::string numberText(int number) {
  std::string digits =
      std::to_string(number < 0 ? -static_cast<long long>(number)
                                : static_cast<long long>(number));
  return (number < 0 ? "-" : " ") + digits + " ";
}

std::string errorLogRecord(const RunFailure& failure, const std::string& note) {
  std::string record = "Error " + numberText(failure.code) + "at line #" +
                       numberText(static_cast<int>(failure.phase)) +
                       std::string(kLineEnd);
  // The notes go by the phase number alone, whatever step of it failed:
  // every failure of 500 (the writing of a bulletin, the closing clears of
  // a showing) gets the note about another node.
  if (failure.phase == PhaseNumber::kWriteBulletin)
    record += "(Possibly in use on other Node ?)" + std::string(kLineEnd);
  if (failure.phase == PhaseNumber::kOpenLine)
    record += "(Could not open Modem)" + std::string(kLineEnd);
  if (!note.empty()) record += note + std::string(kLineEnd);
  return record;
}

std::string errorLogLine(const RunFailure& failure, const std::string& note) {
  return "Error " + numberText(failure.code) + "at line #" +
         numberText(static_cast<int>(failure.phase)) + note +
         std::string(kLineEnd);
}

std::string logName(const std::string& path) {
  std::string name = path;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return name;
}

Status showConfigurationBox(Console& console) {
  Status status = console.clear();
  if (!status.ok()) return status;
  const std::string dashes(41, '-');
  return writeLines(console,
                    {dashes, "Something is WRONG with  CALLROLL.CFG.   ",
                     "It is either missing from the Directory  ",
                     "Or it is not configured correctly .......", dashes});
}

Status showDropFileBox(Console& console, const std::string& dropFilePath) {
  Status status = console.clear();
  if (!status.ok()) return status;
  const std::string dashes(48, '-');
  return writeLines(
      console,
      {dashes, " CALLROLL reports it Cannot find " + dropFilePath, dashes});
}

Status showPortFileBox(Console& console, const std::string& baseName) {
  Status status = console.clear();
  if (status.ok()) status = console.beep();
  if (!status.ok()) return status;
  return writeLines(console, {"ERROR!!_____ " + baseName + ".DEF" +
                              "  not defined properly or missing.."});
}

}  // namespace callroll
