#include "caller/drop_file.h"

#include <array>
#include <memory>

#include "base/number.h"

namespace callroll {

std::vector<std::string> readFirstLines(FileSystem& files,
                                        const std::string& path, int count) {
  std::vector<std::string> lines;
  std::unique_ptr<InputFile> file;
  throwIfFailed(files.openRead(path, &file));
  // The end test comes before every read: a short file is read to its end
  // and no read is tried past it.
  while (static_cast<int>(lines.size()) < count && !file->atEnd()) {
    throwIfFailed(file->readLine(&lines.emplace_back()));
  }
  throwIfFailed(file->close());
  return lines;
}

DropInfo readDropFile(FileSystem& files, const std::string& path) {
  std::array<std::string, kDropLinesRead + 1> line;  // line[1] to line[29]
  {
    std::vector<std::string> read = readFirstLines(files, path, kDropLinesRead);
    for (std::size_t n = 0; n < read.size(); ++n) line[n + 1] = read[n];
  }

  DropInfo drop;
  drop.port = line[1];
  drop.connectRate = line[2];
  drop.dataBits = line[3];
  drop.node = line[4];
  drop.lockedRate = line[5];
  drop.userName = line[10];
  drop.callingFrom = line[11];
  drop.securityLevel = line[15];
  drop.minutesLeft = line[19];
  // A 7-bit even-parity caller has colour too.
  drop.graphicsMode = line[20] == "7E" ? std::string("GR") : line[20];
  drop.screenRows = line[21];
  drop.uploads = line[28];
  drop.downloads = line[29];
  return drop;
}

ScreenResult screenCaller(const DropInfo& drop, const LevelList& firstList,
                          const LevelList& secondList) {
  float level = 0;
  throwIfFailed(readNumber(drop.securityLevel, &level));
  for (float entry : firstList) {
    if (entry == level) return ScreenResult::kEndRun;
  }
  for (float entry : secondList) {
    if (entry == level) return ScreenResult::kRecordOnly;
  }
  return ScreenResult::kRecordAndShow;
}

}  // namespace callroll
