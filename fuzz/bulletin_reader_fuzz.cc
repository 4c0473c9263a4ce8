// The reader of the previous ANSI bulletin on any bytes as that bulletin: it
// either fills the row store or reports a Failure (which the run's recovery
// meets); either way the next bulletins compose from what it read, as a run
// composes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "platform/fake/platform.h"

using namespace callroll;

namespace {
constexpr int kCallersListed = 40;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakePlatform fake;
  fake.files["LAST.ANS"] =
      std::string(reinterpret_cast<const char*>(data), size);
  RowStore store;
  RowColour colour;
  try {
    readPreviousBulletin(fake.platform().files, "LAST.ANS", kCallersListed,
                         &store, &colour);
  } catch (const Failure&) {
    // The recovery goes on with the rows read so far.
  }
  if (store.count() > kCallersListed - 1) std::abort();
  for (const StoredRow& row : store.rows)
    if (row.prefix.size() > 9 || row.body.size() > 73) std::abort();
  Settings settings;
  CallerRow row;
  advanceRowColour(&colour);
  if (rowColourSequence(colour).size() != 7) std::abort();
  composeBulletin(BulletinPass::kAnsi, settings, row, store, colour);
  for (StoredRow& stored : store.rows) stored.prefix = "\xBA ";
  composeBulletin(BulletinPass::kPlain, settings, row, store, colour);
  return 0;
}
