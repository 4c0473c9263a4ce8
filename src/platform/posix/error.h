// The one translation from POSIX error numbers to the failure codes of
// status.h, so that every POSIX service reports the same kind of failure with
// the same code.
#pragma once

#include <string>

#include "base/status.h"

namespace callroll {

// The `fail` code for errno value `err` met while working on `path` (empty
// when no path is involved). A missing entry (ENOENT) is fail::kPathNotFound
// when the folder that should hold `path` is missing, fail::kFileNotFound
// otherwise; an empty path is fail::kBadFileName. Values without a kind of
// their own give fail::kDeviceIoError.
int failureCode(int err, const std::string& path = {});

// Status::Fail(failureCode(err, path)).
Status failureStatus(int err, const std::string& path = {});

}  // namespace callroll
