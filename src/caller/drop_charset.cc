/*
 * Rewrites two texts in place, so a second call would take converted bytes for UTF-8.
 */
#include "caller/drop_charset.h"

namespace callroll {

void readCallerTexts(Charset charset, DropInfo* drop) {
  if (charset != Charset::kUtf8) return;
  drop->userName = cp437FromUtf8(drop->userName);
  drop->callingFrom = cp437FromUtf8(drop->callingFrom);
}

}  // namespace callroll
