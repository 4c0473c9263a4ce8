// setArbitrarySpeed() of posix/termios.h, kept apart from termios.cc and
// without that header: <asm/termbits.h> defines its own struct termios, which
// clashes with the one of <termios.h>.
#include <errno.h>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace callroll {

int setArbitrarySpeed(int fd, unsigned long speed) {
#if defined(__linux__) && defined(TCGETS2) && defined(BOTHER)
  struct termios2 settings;
  if (::ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_ispeed = static_cast<speed_t>(speed);
  settings.c_ospeed = static_cast<speed_t>(speed);
#ifdef IBSHIFT
  // The input speed follows the output speed.
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
#endif
  if (::ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
#else
  (void)fd;
  (void)speed;
  return EINVAL;
#endif
}

}  // namespace callroll
