// The door's entry: the board starts it with no arguments in its working
// directory. The exit status carries no meaning.
#include "platform/native_platform.h"
#include "run/run.h"

int main() {
  callroll::NativePlatform native;
  callroll::Run run(native.platform());
  run.execute();
  return 0;
}
