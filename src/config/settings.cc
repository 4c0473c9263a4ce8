#include "config/settings.h"

#include <cmath>
#include <memory>
#include <string_view>

#include "base/number.h"

namespace callroll {

const std::array<const char*, 30> kSelectorItems = {
    "a",   "b",   "c",   "d",   "e",   "f",   "g",    "h",   "i",   "j",
    "k",   "l",   "m",   "n",   "a",   "b",   "c",    "d",   "Jan", "Feb",
    "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

namespace {

constexpr int kConfigLines = 16;
constexpr float kMaxRowStoreSize = 32767;
// The board-type letter is the selector item at this offset plus the index.
constexpr int kBoardTypeOffset = 14;

float numberOf(const std::string& text, FailureControl& control) {
  float value = 0;
  control.check(readNumber(text, &value));
  return value;
}

// The nearest whole number, a half going to the even neighbour. Done by hand
// rather than through the floating-point environment, whose rounding mode is
// not ours to rely on.
float roundHalfEven(float x) {
  float down = std::floor(x);
  float rest = x - down;  // exact for a float
  if (rest > 0.5f) return down + 1;
  if (rest < 0.5f) return down;
  return std::fmod(down, 2.0f) == 0 ? down : down + 1;
}

void pickBoardType(const std::string& letter, Settings* settings) {
  if (letter == "A") {
    settings->boardType = BoardType::kA;
    settings->boardCode1 = "\x05\x10";
    settings->boardCode2 = "\x02";
  } else if (letter == "B") {
    settings->boardType = BoardType::kB;
    settings->boardCode1 = "{PB";
    settings->boardCode2 = "{NS";
  } else if (letter == "C") {
    settings->boardType = BoardType::kC;
    settings->boardCode1 = "\x05\x01";
    settings->boardCode2 = "\x0c";
  } else if (letter == "D") {
    settings->boardType = BoardType::kD;
    settings->boardCode1 = " ";
    settings->boardCode2 = "\x02";
  } else {
    settings->boardType = BoardType::kNone;
    settings->boardCode1.clear();
    settings->boardCode2.clear();
  }
}

std::string titleOf(const std::string& line) {
  if (line == "0") return std::string();
  size_t backslash = line.find('\\');
  return backslash == std::string::npos ? line : line.substr(backslash + 1);
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view()
                                         : text.substr(start);
}

}  // namespace

std::string storedText(std::string_view line) {
  line = line.substr(0, line.find(';'));
  size_t end = line.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view()
                                                   : line.substr(0, end + 1));
}

// The whole file is read and closed before any field is taken, so that a
// failure in the fields leaves no file open behind it.
Settings loadSettings(FileSystem& files, FailureControl& control) {
  std::array<std::string, kConfigLines + 1> line;  // line[1] to line[16]
  {
    std::unique_ptr<InputFile> file;
    control.check(files.openRead(kConfigFileName, &file));
    std::string raw;
    for (int n = 1; n <= kConfigLines; ++n) {
      control.check(file->readLine(&raw));
      line[n] = storedText(raw);
    }
    control.check(file->close());
  }

  Settings settings;
  settings.dropFilePath = line[2];
  settings.plainBulletinPath = line[3];
  settings.ansiBulletinPath = line[4];
  settings.callersKept = numberOf(line[6], control);
  settings.extra1Selector = numberOf(line[7], control);
  settings.extra2Selector = numberOf(line[8], control);
  settings.toneCount = numberOf(line[9], control);
  settings.useBoardCode1 = readSwitch(line[10]);
  settings.openingBreaks = numberOf(line[11], control);
  if (settings.openingBreaks < 1) settings.openingBreaks = 1;
  settings.accentIndex = numberOf(line[12], control);
  settings.showListOnline = readSwitch(line[13]);
  settings.useLockedRate = readSwitch(line[14]);
  settings.boardTypeIndex = numberOf(line[15], control);

  // The comparisons stay in floating point so that an index far beyond the
  // range of int still fails rather than wrapping.
  if (settings.accentIndex >= 1) {
    if (settings.accentIndex >= 31) control.raise(fail::kSubscriptOutOfRange);
    settings.accentLetter =
        kSelectorItems[static_cast<int>(settings.accentIndex) - 1];
  }

  std::string typeLetter;
  if (settings.boardTypeIndex >= 1) {
    if (settings.boardTypeIndex >= 17)
      control.raise(fail::kSubscriptOutOfRange);
    int position =
        kBoardTypeOffset + static_cast<int>(settings.boardTypeIndex);
    for (char c : std::string_view(kSelectorItems[position - 1]))
      typeLetter.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  pickBoardType(typeLetter, &settings);

  float entries = roundHalfEven(settings.callersKept + 3);
  if (entries > kMaxRowStoreSize) control.raise(fail::kSubscriptOutOfRange);
  settings.rowStoreSize = entries < 0 ? 0 : static_cast<int>(entries);

  settings.boardTitle = titleOf(line[1]);

  settings.firstLevelList = parseLevelList(line[5], control);
  settings.secondLevelList = parseLevelList(line[16], control);
  return settings;
}

LevelList parseLevelList(std::string_view stored, FailureControl& control) {
  control.install(FailureHandler::kLevelListSkip);
  LevelList list{};
  // The " 0 " at the end makes every list end on a 0 item at the latest.
  std::string work = std::string(withoutLeadingBlanks(stored)) + " 0 ";
  std::string item = work;
  try {
    for (int position = 1; position <= 10; ++position) {
      size_t blank = work.find(' ');
      if (blank != std::string::npos) item = work.substr(0, blank);
      list[position - 1] = numberOf(item, control);
      if (list[position - 1] == 0) position = 10;
      work = blank == std::string::npos
                 ? std::string()
                 : std::string(withoutLeadingBlanks(
                       std::string_view(work).substr(blank)));
    }
  } catch (const RunFailure&) {
    // The level-list skip: the list ends at the item that failed; the
    // entries before it stay and configuration goes on.
  }
  return list;
}

}  // namespace callroll
