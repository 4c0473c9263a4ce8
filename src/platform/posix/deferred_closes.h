// Descriptors whose close is put off so that many go in one call: the
// descriptors of a run of small files read one after another (a folder of
// pending callers) are most often numbered one after another, and Linux
// closes such a run with one close_range().
#pragma once

#include <cstddef>
#include <vector>

namespace callroll {

class DeferredCloses {
 public:
  // How many descriptors are held open at most before they are closed:
  // a quarter of Linux's usual limit of open files, and few enough that the
  // kernel's memory for them stays small.
  static constexpr std::size_t kMaxHeld = 256;

  // Holds at most kMaxHeld, and at most an eighth of the process's limit of
  // open files (one at the least), so that whatever else is opened while
  // they are held (the error log, a file set aside) still finds room.
  DeferredCloses();
  // Holds at most `bound` (one at the least).
  explicit DeferredCloses(std::size_t bound);
  DeferredCloses(const DeferredCloses&) = delete;
  DeferredCloses& operator=(const DeferredCloses&) = delete;
  ~DeferredCloses() { closeAll(); }

  // How many this holds at most.
  std::size_t bound() const { return bound_; }
  // Takes `fd`, which this process opened and no one else closes, to be
  // closed later; once bound() are held, closes them all.
  void add(int fd);
  bool empty() const { return fds_.empty(); }
  // Closes every descriptor held: each run of consecutive numbers, all of
  // them held here and so of no other owner, with one close_range() where
  // the system has it, the others one by one. Their failures are not told:
  // a descriptor opened only for reading has nothing left to lose.
  void closeAll();

 private:
  std::size_t bound_;
  std::vector<int> fds_;
};

}  // namespace callroll
