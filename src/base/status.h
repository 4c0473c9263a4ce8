// Failure codes and the status that every platform operation returns.
#pragma once

#include <string>

namespace callroll {

// One number per kind of failure, the same in every run. These are the codes
// written into the error log.
namespace fail {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kSubscriptOutOfRange = 9;
constexpr int kDeviceTimeout = 24;
constexpr int kDeviceFault = 25;
constexpr int kBadFileNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
}  // namespace fail

// The outcome of one operation: success, or a failure code from `fail`.
class Status {
 public:
  Status() = default;  // success
  static Status Fail(int code) { return Status(code); }

  bool ok() const { return code_ == 0; }
  // 0 on success, otherwise one of the `fail` codes.
  int code() const { return code_; }

  bool operator==(const Status&) const = default;

 private:
  explicit Status(int code) : code_(code) {}
  int code_ = 0;
};

}  // namespace callroll
