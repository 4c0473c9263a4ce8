// The drop-file reader on any bytes as the drop file of each kind, followed
// by the screening and the caller row for every choice of the two extra
// columns, with the caller's texts as they stand and read from UTF-8: each
// either succeeds or reports a Failure, and every cell has its width. The
// UTF-8 reading never makes a text longer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin/writer.h"
#include "caller/caller_file.h"
#include "caller/caller_row.h"
#include "caller/drop_charset.h"
#include "caller/drop_file.h"
#include "platform/fake/platform.h"

using namespace callroll;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakePlatform fake;
  fake.files["DORINFO7.DEF"] =
      std::string(reinterpret_cast<const char*>(data), size);
  for (DropFormat format : {DropFormat::kDoorSys, DropFormat::kDoor32,
                            DropFormat::kDorinfo, DropFormat::kChain}) {
    try {
      CallerFileOptions options;
      options.format = format;
      DropInfo read =
          readCallerFile(fake.platform().files, "DORINFO7.DEF", options).drop;
      screenCaller(read, LevelList{5, 255}, LevelList{99});
      DropInfo utf8 = read;
      readCallerTexts(Charset::kUtf8, &utf8);
      if (utf8.userName.size() > read.userName.size() ||
          utf8.callingFrom.size() > read.callingFrom.size())
        std::abort();
      for (const DropInfo* drop : {&read, &utf8}) {
        for (float extra1 : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
          for (float extra2 : {1.0f, 2.0f, 3.0f, 4.0f}) {
            CallerRow row =
                buildCallerRow(*drop, extra1, extra2, ClockTime{9, 15, 23, 59});
            if (rowBody(row).size() != 73) std::abort();
          }
        }
      }
    } catch (const Failure&) {
    }
  }
  return 0;
}
