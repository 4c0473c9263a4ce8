// The "CON" channel as both systems' consoles (posix/console.h,
// win32/console.h) serve it: bookkeeping of its open state over the screen,
// which it writes through Console::write, byte for byte as the screen is
// written. No file is ever made for it.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace callroll {

class SystemConsole : public Console {
 public:
  Status openChannel() final;
  bool channelOpen() const final;
  Status channelWrite(std::string_view bytes) final;
  Status closeChannel() final;

 protected:
  SystemConsole() = default;

 private:
  bool channelOpen_ = false;
};

}  // namespace callroll
