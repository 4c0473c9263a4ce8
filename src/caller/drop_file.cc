#include "caller/drop_file.h"

#include <array>
#include <memory>

#include "base/number.h"

namespace callroll {

DropInfo readDropFile(FileSystem& files, const std::string& path) {
  std::array<std::string, kDropLinesRead + 1> line;  // line[1] to line[29]
  {
    std::unique_ptr<InputFile> file;
    throwIfFailed(files.openRead(path, &file));
    // The end test comes before every read: a short file is read to its end
    // and no read is tried past it.
    for (int n = 1; n <= kDropLinesRead && !file->atEnd(); ++n)
      throwIfFailed(file->readLine(&line[n]));
    throwIfFailed(file->close());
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
