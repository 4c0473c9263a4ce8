#include "config/settings.h"

#include <cmath>
#include <memory>
#include <string_view>

#include "base/failure.h"
#include "base/number.h"
#include "base/text.h"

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

float numberOf(const std::string& text) {
  float value = 0;
  throwIfFailed(readNumber(text, &value));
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

struct BoardTypeRow {
  std::string_view letter;
  BoardType type;
  std::string_view code1;
  std::string_view code2;
};

// The two control codes a bulletin can open with, by board-type letter.
constexpr BoardTypeRow kBoardTypes[] = {
    {"A", BoardType::kA, "\x05\x10", "\x02"},
    {"B", BoardType::kB, "{PB", "{NS"},
    {"C", BoardType::kC, "\x05\x01", "\x0c"},
    {"D", BoardType::kD, " ", "\x02"},
};

// Any other letter (none, or a month name) gives no board type and no codes.
void pickBoardType(const std::string& letter, Settings* settings) {
  settings->boardType = BoardType::kNone;
  settings->boardCode1.clear();
  settings->boardCode2.clear();
  for (const BoardTypeRow& row : kBoardTypes) {
    if (letter != row.letter) continue;
    settings->boardType = row.type;
    settings->boardCode1 = row.code1;
    settings->boardCode2 = row.code2;
  }
}

std::string titleOf(const std::string& line) {
  if (line == "0") return std::string();
  size_t backslash = line.find('\\');
  return backslash == std::string::npos ? line : line.substr(backslash + 1);
}

}  // namespace

std::string storedText(std::string_view line) {
  return std::string(withoutTrailingBlanks(line.substr(0, line.find(';'))));
}

// The whole file is read and closed before any field is taken, so that a
// failure in the fields leaves no file open behind it.
Settings loadSettings(FileSystem& files, const std::string& path) {
  std::array<std::string, kConfigLines + 1> line;  // line[1] to line[16]
  {
    std::unique_ptr<InputFile> file;
    throwIfFailed(files.openRead(path, &file));
    std::string raw;
    for (int n = 1; n <= kConfigLines; ++n) {
      throwIfFailed(file->readLine(&raw));
      line[n] = storedText(raw);
    }
    throwIfFailed(file->close());
  }

  Settings settings;
  settings.dropFilePath = line[2];
  settings.plainBulletinPath = line[3];
  settings.ansiBulletinPath = line[4];
  settings.callersKept = numberOf(line[6]);
  settings.extra1Selector = numberOf(line[7]);
  settings.extra2Selector = numberOf(line[8]);
  settings.toneCount = numberOf(line[9]);
  settings.useBoardCode1 = readSwitch(line[10]);
  settings.openingBreaks = numberOf(line[11]);
  if (settings.openingBreaks < 1) settings.openingBreaks = 1;
  settings.accentIndex = numberOf(line[12]);
  settings.showListOnline = readSwitch(line[13]);
  settings.useLockedRate = readSwitch(line[14]);
  settings.boardTypeIndex = numberOf(line[15]);

  // The comparisons stay in floating point so that an index far beyond the
  // range of int still fails rather than wrapping.
  if (settings.accentIndex >= 1) {
    if (settings.accentIndex >= 31) throwFailure(fail::kSubscriptOutOfRange);
    settings.accentLetter =
        kSelectorItems[static_cast<int>(settings.accentIndex) - 1];
  }

  std::string typeLetter;
  if (settings.boardTypeIndex >= 1) {
    if (settings.boardTypeIndex >= 17) throwFailure(fail::kSubscriptOutOfRange);
    int position = kBoardTypeOffset + static_cast<int>(settings.boardTypeIndex);
    for (char c : std::string_view(kSelectorItems[position - 1]))
      typeLetter.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  pickBoardType(typeLetter, &settings);

  // The row store has room for callersKept + 3 entries, numbered in 16 bits.
  if (roundHalfEven(settings.callersKept + 3) > kMaxRowStoreSize)
    throwFailure(fail::kSubscriptOutOfRange);
  // A list of no caller cannot be kept: such a value (a typo, or a number
  // the reader does not take, such as 0x10) would cut the stored list to the
  // new caller alone. Written so that NaN fails too.
  if (!(settings.callersKept >= 1)) throwFailure(fail::kIllegalFunctionCall);
  // A count of 100 sounds 105 pairs, about six seconds; a larger one keeps
  // the caller waiting, up to days, before the list is even read.
  if (settings.toneCount > kMaxToneCount)
    throwFailure(fail::kIllegalFunctionCall);

  // Both bulletins in one file would have each pass overwrite the other and
  // the list never grow, with nothing to say why.
  if (files.namesSameFile(settings.plainBulletinPath,
                          settings.ansiBulletinPath))
    throwFailure(fail::kBadFileName);

  settings.boardTitle = titleOf(line[1]);

  settings.firstLevelText = line[5];
  settings.secondLevelText = line[16];
  return settings;
}

LevelListRead parseLevelList(std::string_view stored) {
  LevelListRead read;
  // The " 0 " at the end makes every list end on a 0 item at the latest.
  std::string work = std::string(withoutLeadingBlanks(stored)) + " 0 ";
  std::string item = work;
  for (int position = 1; position <= 10; ++position) {
    size_t blank = work.find(' ');
    if (blank != std::string::npos) item = work.substr(0, blank);
    float value = 0;
    if (Status status = readNumber(item, &value); !status.ok()) {
      read.failure = status.code();
      break;
    }
    read.entries[position - 1] = value;
    if (value == 0) position = 10;
    work = blank == std::string::npos
               ? std::string()
               : std::string(withoutLeadingBlanks(
                     std::string_view(work).substr(blank)));
  }
  return read;
}

}  // namespace callroll
