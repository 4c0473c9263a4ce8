#include "platform/posix_io_ports.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/posix_error.h"
#include "platform/posix_waits.h"

namespace callroll {

namespace {

class PosixIoPorts final : public IoPorts {
 public:
  PosixIoPorts(const EnvLookup& env, PosixSerialPort& line) : line_(line) {
    std::optional<std::string> value = env("CALLROLL_IOPORTS");
    if (!value || value->empty()) return;
    if (value->rfind("file:", 0) == 0) {
      mode_ = Mode::kFile;
      path_ = value->substr(5);
    } else {
      mode_ = Mode::kInvalid;
    }
  }

  Status read(std::uint16_t address, std::uint8_t* value) override {
    // A termination signal is a lost carrier, whatever a register file says:
    // the modem status register (a UART's base + 6) reads no carrier.
    if (mode_ != Mode::kInvalid && (address & 7) == 6 && terminationRequested()) {
      *value = 0;
      return Status();
    }
    switch (mode_) {
      case Mode::kInvalid:
        return Status::Fail(fail::kDeviceUnavailable);
      case Mode::kFile:
        return readFile(address, value);
      case Mode::kLine:
        break;
    }
    switch (address & 7) {
      case 6: *value = line_.modemStatus(); break;
      case 4: *value = line_.modemControl(); break;
      default: *value = 0; break;
    }
    return Status();
  }

  Status write(std::uint16_t address, std::uint8_t value) override {
    switch (mode_) {
      case Mode::kInvalid:
        return Status::Fail(fail::kDeviceUnavailable);
      case Mode::kFile:
        return writeFile(address, value);
      case Mode::kLine:
        break;
    }
    if ((address & 7) == 4) return line_.setModemControl(value);
    return Status();
  }

 private:
  enum class Mode { kLine, kFile, kInvalid };

  Status readFile(std::uint16_t address, std::uint8_t* value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    *value = 0;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // No file yet is a file of no bytes.
      return errno == ENOENT ? Status() : failureStatus(errno, path_);
    }
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::pread(fd, &byte, 1, address);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (n < 0) return failureStatus(err, path_);
    if (n == 1) *value = byte;
    return Status();
  }

  Status writeFile(std::uint16_t address, std::uint8_t value) {
    if (path_.empty()) return Status::Fail(fail::kBadFileName);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failureStatus(errno, path_);
    unsigned char byte = value;
    ssize_t n;
    do {
      n = ::pwrite(fd, &byte, 1, address);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    if (::close(fd) != 0 && n == 1) {
      n = -1;
      err = errno;
    }
    if (n != 1) return failureStatus(n < 0 ? err : EIO, path_);
    return Status();
  }

  PosixSerialPort& line_;
  Mode mode_ = Mode::kLine;
  std::string path_;
};
}  // namespace

std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env,
                                          PosixSerialPort& line) {
  return std::make_unique<PosixIoPorts>(env, line);
}

}  // namespace callroll
