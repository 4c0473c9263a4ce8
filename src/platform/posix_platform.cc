#include "platform/posix_platform.h"
