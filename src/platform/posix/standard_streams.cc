#include "platform/standard_streams.h"

#include "platform/posix/file_writes.h"

namespace callroll {

void writeStandardOutput(std::string_view bytes) { (void)writeAll(1, bytes); }

void writeStandardError(std::string_view bytes) { (void)writeAll(2, bytes); }

}  // namespace callroll
