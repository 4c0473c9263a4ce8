// The local screen with a showing's output gathered: portable, laid over
// each system's console by its platform (posix/platform.h,
// win32/platform.h), as the caller's line is laid under buffered_line.h.
//
// What goes to the "CON" channel (channelWrite) is kept and handed to the
// screen in one write when the program waits for a local key (waitKey), when
// anything else reaches the screen (write, clear, resetWindow, beep, tone),
// when the channel closes, at flush (which the core calls before it waits
// for a key on the caller's line, after the line's own flush), once kFlushBytes
// are kept, and when the console goes. The screen gets exactly the bytes
// written, in their order; only the number of its writes changes: a page of a
// showing and its prompt are one write, not two per line, and a terminal's
// reader is woken once a page.
//
// A failure of the screen's write is reported by the call that hands the
// bytes over (flush, closeChannel, or a channel write that fills the
// buffer; waitKey and the destructor cannot report one); the bytes are then
// dropped. channelWrite fails at once only on a channel that is not open
// (fail::kBadFileNumber).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/kept_output.h"
#include "platform/platform.h"

namespace callroll {

class BufferedConsole final : public KeptOver<Console, &Console::channelWrite> {
 public:
  // `screen` outlives the object.
  explicit BufferedConsole(Console& screen) : KeptOver(screen) {}
  // Hands over what is kept.
  ~BufferedConsole() override;

  Status write(std::string_view bytes) override;
  Status clear() override;
  Status resetWindow() override;
  bool waitKey(int timeoutMs, std::string* key) override;
  // Not the screen: goes to the screen's console as it comes.
  void report(std::string_view text) override { below_.report(text); }
  Status beep() override;
  Status tone(int hertz, double ticks) override;
  Status openChannel() override { return below_.openChannel(); }
  bool channelOpen() const override { return below_.channelOpen(); }
  Status channelWrite(std::string_view bytes) override;
  Status closeChannel() override;

 private:
  template <class Then>
  Status afterFlush(Then&& then);
};

}  // namespace callroll
