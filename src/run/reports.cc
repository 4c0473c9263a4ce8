#include "run/reports.h"

#include "base/codes.h"
#include "base/text.h"

namespace callroll {

namespace {

using codes::kLineEnd;

// The box's lines as plain text for a board's log: each without the blanks
// that pad it on the screen, ended by LF.
void reportLines(Console& console, std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += withoutTrailingBlanks(line);
    text += '\n';
  }
  console.report(text);
}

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

// Reported before the screen is touched, so that a screen that fails does
// not take the log's copy with it.
Status showConfigurationBox(Console& console) {
  const std::string dashes(41, '-');
  const auto lines = {
      dashes, std::string("Something is WRONG with  CALLROLL.CFG.   "),
      std::string("It is either missing from the Directory  "),
      std::string("Or it is not configured correctly ......."), dashes};
  reportLines(console, lines);
  Status status = console.clear();
  if (!status.ok()) return status;
  return writeLines(console, lines);
}

Status showDropFileBox(Console& console, const std::string& dropFilePath) {
  const std::string dashes(48, '-');
  const auto lines = {
      dashes, " CALLROLL reports it Cannot find " + dropFilePath, dashes};
  reportLines(console, lines);
  Status status = console.clear();
  if (!status.ok()) return status;
  return writeLines(console, lines);
}

Status showPortFileBox(Console& console, const std::string& baseName) {
  const auto lines = {"ERROR!!_____ " + baseName + ".DEF" +
                      "  not defined properly or missing.."};
  reportLines(console, lines);
  Status status = console.clear();
  if (status.ok()) status = console.beep();
  if (!status.ok()) return status;
  return writeLines(console, lines);
}

}  // namespace callroll
