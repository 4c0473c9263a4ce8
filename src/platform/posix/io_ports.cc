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

Status writeFileByte(const std::string& path, std::uint16_t address,
                     std::uint8_t value) {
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

Status readFileByte(const std::string& path, std::uint16_t address,
                    std::uint8_t* value) {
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

}  // namespace

std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env,
                                          PosixSerialPort& line) {
  // A termination signal is a lost carrier, whatever a register file says.
  return std::make_unique<RegisterPorts>(
      env, line, RegisterFile{readFileByte, writeFileByte},
      terminationRequested);
}

}  // namespace callroll
