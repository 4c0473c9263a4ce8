#include "platform/system_console.h"

namespace callroll {

Status SystemConsole::openChannel() {
  if (channelOpen_) return Status::Fail(fail::kFileAlreadyOpen);
  channelOpen_ = true;
  return Status();
}

bool SystemConsole::channelOpen() const { return channelOpen_; }

Status SystemConsole::channelWrite(std::string_view bytes) {
  if (!channelOpen_) return Status::Fail(fail::kBadFileNumber);
  return write(bytes);
}

Status SystemConsole::closeChannel() {
  channelOpen_ = false;
  return Status();
}

}  // namespace callroll
