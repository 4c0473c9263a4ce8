#include "platform/standard_streams.h"

#include "platform/posix/file_writes.h"

namespace callroll {

void writeStandardOutput(std::string_view bytes) { writeAllOrErrno(1, bytes); }

void writeStandardError(std::string_view bytes) { writeAllOrErrno(2, bytes); }

}  // namespace callroll
