// The door's entry: the board starts it with no arguments in its working
// directory. The exit status carries no meaning.
#include "platform/posix_platform.h"
#include "run/run.h"

int main() {
  callroll::PosixPlatform posix;
  callroll::Run run(posix.platform());
  run.execute();
  return 0;
}
