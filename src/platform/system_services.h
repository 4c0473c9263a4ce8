// The services of one system's platform (posix/platform.h,
// win32/platform.h), each system's own and the portable ones over them,
// built in the order they depend on each other from the lookup of the
// environment it is given.
#pragma once

#include <memory>
#include <utility>

#include "base/env_lookup.h"
#include "platform/buffered_console.h"
#include "platform/buffered_line.h"
#include "platform/platform.h"

namespace callroll {

template <class Files, class Line, class TheConsole, class TheClock,
          class TheEnvironment>
struct SystemServices {
  // `makeIoPorts(env, line)` makes the registers, `makeConsole(env)` the
  // console, as the system's io_ports.h and console.h do.
  template <class MakeIoPorts, class MakeConsole>
  SystemServices(EnvLookup lookup, MakeIoPorts makeIoPorts,
                 MakeConsole makeConsole)
      : env(std::move(lookup)),
        line(env),
        ports(makeIoPorts(env, line)),
        buffered(line),
        console(makeConsole(env)),
        screen(*console),
        platform{files, buffered, *ports, screen, clock, environment} {}

  EnvLookup env;
  Files files;
  // The registers read the line's state, so the line outlives them.
  Line line;
  std::unique_ptr<IoPorts> ports;
  // What the door sends goes out a page at a time (buffered_line.h).
  BufferedLine buffered;
  std::unique_ptr<TheConsole> console;
  // What a showing puts on the local screen goes a page at a time
  // (buffered_console.h).
  BufferedConsole screen;
  TheClock clock;
  TheEnvironment environment;
  Platform platform;
};

}  // namespace callroll
