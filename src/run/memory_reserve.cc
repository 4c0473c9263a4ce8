#include "run/memory_reserve.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace callroll {

namespace {

// Enough for the exception, a box or an error-log record and the closing
// steps.
constexpr std::size_t kReserveBytes = 64 * 1024;

void* gReserve = nullptr;

void answerFailedAllocation() {
  std::free(gReserve);
  gReserve = nullptr;
  throw std::bad_alloc();
}

// Reached without an exception in flight when a throw found no memory for
// its exception; anything else is a fault of the program and aborts as
// usual, so that it is not hidden.
void endWithoutAbort() {
  if (!std::current_exception()) std::_Exit(kOutOfMemoryExitStatus);
  std::abort();
}

}  // namespace

void installMemoryReserve() {
  std::set_terminate(endWithoutAbort);
  renewMemoryReserve();
  std::set_new_handler(answerFailedAllocation);
}

void renewMemoryReserve() {
  if (gReserve == nullptr) gReserve = std::malloc(kReserveBytes);
}

}  // namespace callroll
