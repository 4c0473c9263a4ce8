// Output kept back to be handed over in one write (buffered_line.h,
// buffered_console.h): its room is reused from one hand-over to the next, up
// to a bound. KeptOver is a device laid over another of its kind that keeps
// what goes to it so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace callroll {

class KeptOutput {
 public:
  explicit KeptOutput(std::size_t bound) : bound_(bound) {}

  bool empty() const { return kept_.empty(); }
  // Keeps the bytes; true once the bound is reached, and they are due.
  bool keep(std::string_view bytes) {
    kept_.append(bytes);
    return kept_.size() >= bound_;
  }
  // Hands what is kept to write(bytes), which returns a Status, and forgets
  // it, whether the write fails or not.
  template <class Write>
  Status handOver(Write&& write) {
    if (kept_.empty()) return Status();
    Status written = write(std::string_view(kept_));
    kept_.clear();
    if (kept_.capacity() > 2 * bound_) std::string().swap(kept_);
    return written;
  }

 private:
  std::size_t bound_;
  std::string kept_;
};

// A Device (Console, SerialPort) laid over `below`, another one: what goes
// to below's `deviceWrite` is kept until flush, up to kFlushBytes at a time.
// The subclass decides what it keeps and when it flushes.
template <class Device, Status (Device::*deviceWrite)(std::string_view)>
class KeptOver : public Device {
 public:
  static constexpr std::size_t kFlushBytes = 64 * 1024;

  KeptOver(const KeptOver&) = delete;
  KeptOver& operator=(const KeptOver&) = delete;

  // Hands what is kept to the device below now.
  Status flush() override {
    return kept_.handOver([this](std::string_view bytes) {
      return (below_.*deviceWrite)(bytes);
    });
  }

 protected:
  // `below` outlives the object.
  explicit KeptOver(Device& below) : below_(below) {}

  Device& below_;
  KeptOutput kept_{kFlushBytes};
};

}  // namespace callroll
