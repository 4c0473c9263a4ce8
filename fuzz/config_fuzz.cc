// The configuration reader on any bytes as "callroll.cfg": it either gives
// Settings or reports a Failure, and a bulletin composed from those
// Settings comes out whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin/writer.h"
#include "config/settings.h"
#include "platform/fake/platform.h"

using namespace callroll;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakePlatform fake;
  fake.files[kConfigFileName] =
      std::string(reinterpret_cast<const char*>(data), size);
  Settings settings;
  try {
    settings = loadSettings(fake.platform().files);
  } catch (const Failure&) {
    return 0;
  }
  settings.firstLevelList = parseLevelList(settings.firstLevelText).entries;
  settings.secondLevelList = parseLevelList(settings.secondLevelText).entries;
  CallerRow row;
  for (BulletinPass pass : {BulletinPass::kAnsi, BulletinPass::kPlain}) {
    std::string bulletin =
        composeBulletin(pass, settings, row, RowStore(), RowColour());
    if (bulletin.size() < 4 ||
        bulletin.compare(bulletin.size() - 4, 4, "\r\n\r\n") != 0)
      std::abort();
  }
  return 0;
}
