#include "platform/posix/io_ports.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/posix/error.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/waits.h"
#include "platform/register_ports.h"

namespace callroll {

namespace {

class PosixIoPorts final : public RegisterPorts {
 public:
  PosixIoPorts(const EnvLookup& env, PosixSerialPort& line)
      : RegisterPorts(env), line_(line) {}

 private:
  std::uint8_t lineStatus() override { return line_.modemStatus(); }
  std::uint8_t lineControl() override { return line_.modemControl(); }
  Status setLineControl(std::uint8_t value) override {
    return line_.setModemControl(value);
  }
  // A termination signal is a lost carrier, whatever a register file says.
  bool carrierForcedOff() override { return terminationRequested(); }
  bool lineReportsHangUp() override { return line_.reportsHangUp(); }

  Status readFileByte(const std::string& path, std::uint16_t address,
                      std::uint8_t* value) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // No file yet is a file of no bytes.
      return errno == ENOENT ? Status() : failureStatus(errno, path);
    }
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::pread(fd, &byte, 1, address);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (n < 0) return failureStatus(err, path);
    if (n == 1) *value = byte;
    return Status();
  }

  Status writeFileByte(const std::string& path, std::uint16_t address,
                       std::uint8_t value) override {
    int fd = openForWritingSafely(path, O_WRONLY | O_CREAT);
    if (fd < 0) return failureStatus(errno, path);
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
    if (n != 1) return failureStatus(n < 0 ? err : EIO, path);
    return Status();
  }

  PosixSerialPort& line_;
};
}  // namespace

std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env,
                                          PosixSerialPort& line) {
  return std::make_unique<PosixIoPorts>(env, line);
}

}  // namespace callroll
