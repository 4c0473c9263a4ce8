#include "platform/buffered_console.h"

namespace callroll {

BufferedConsole::~BufferedConsole() { flush(); }

// Whatever reaches the screen past the channel comes after what the channel
// kept; a failure to hand that over fails the call, as the earlier write
// would have failed first.
template <class Then>
Status BufferedConsole::afterFlush(Then&& then) {
  Status flushed = flush();
  return flushed.ok() ? then() : flushed;
}

Status BufferedConsole::write(std::string_view bytes) {
  return afterFlush([&] { return below_.write(bytes); });
}

Status BufferedConsole::clear() {
  return afterFlush([&] { return below_.clear(); });
}

Status BufferedConsole::resetWindow() {
  return afterFlush([&] { return below_.resetWindow(); });
}

// The person at the keyboard sees everything before being waited for.
bool BufferedConsole::waitKey(int timeoutMs, std::string* key) {
  flush();
  return below_.waitKey(timeoutMs, key);
}

Status BufferedConsole::beep() {
  return afterFlush([&] { return below_.beep(); });
}

Status BufferedConsole::tone(int hertz, double ticks) {
  return afterFlush([&] { return below_.tone(hertz, ticks); });
}

Status BufferedConsole::channelWrite(std::string_view bytes) {
  if (!below_.channelOpen()) return Status::Fail(fail::kBadFileNumber);
  return kept_.keep(bytes) ? flush() : Status();
}

Status BufferedConsole::closeChannel() {
  Status flushed = flush();
  Status closed = below_.closeChannel();
  return flushed.ok() ? closed : flushed;
}

}  // namespace callroll
