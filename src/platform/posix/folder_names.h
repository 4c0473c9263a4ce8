// The names in a folder, read once for the calls that look in it one after
// another: under the lock of a list, the stale temporaries of both bulletins
// and the pending files beside them are found in one read of their folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace callroll {

// The most bytes of names a read keeps; a folder of more names is read again
// by each call.
inline constexpr std::size_t kMaxKeptNameBytes = 1024 * 1024;

class FolderNames {
 public:
  // What a folder's entry is, as the read tells it without a look at the
  // entry itself: a DT_ value of <dirent.h>, DT_UNKNOWN where the file
  // system does not say.
  using Look = std::function<void(std::string_view name, unsigned char type)>;

  // Calls look(name, type) for every entry in `folder`. The names come from the
  // read kept by an earlier call, when that read this same folder and has not
  // yet answered `question`; else from a new read of the folder, which is kept
  // (its names taking at most kMaxKeptNameBytes). A question asked again thus
  // always sees the folder as it is now. *fresh, when given, tells whether
  // the names came from a new read. Returns 0, or the errno of a folder that
  // cannot be read (a failed read is not kept).
  int forEach(const std::string& folder, const std::string& question,
              const Look& look, bool* fresh = nullptr);

  // Drops the read kept: the next call reads its folder anew.
  void forget();

 private:
  bool kept_ = false;
  std::string folder_;
  std::vector<std::pair<std::string, unsigned char>> names_;
  std::vector<std::string> answered_;
};

}  // namespace callroll
