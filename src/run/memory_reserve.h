// A reserve of memory that lets a run meet running out of memory as a
// failure of the step that ran out, with a box or an error-log record,
// rather than end in an abort.
//
// An allocation that fails first gives the reserve back and then fails as
// std::bad_alloc: the exception itself, and the reaction after it, need a
// little memory of their own, which a process at its limit no longer has.
// Without the reserve it fails as std::bad_alloc at once. A process so short
// of memory that not even that exception can be made ends at once with
// kOutOfMemoryExitStatus: an abort is a crash to the board.
#pragma once

namespace callroll {

inline constexpr int kOutOfMemoryExitStatus = 1;

// Takes the reserve and makes it the answer of a failing allocation. Called
// once, first thing in main.
void installMemoryReserve();

// Takes the reserve anew after a failure it answered has been met and the
// memory of the failing step given back. Does nothing while it is held.
void renewMemoryReserve();

}  // namespace callroll
