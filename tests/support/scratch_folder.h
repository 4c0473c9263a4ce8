// A scratch folder for a test or a benchmark, removed with everything in it
// (folders a test made read-only included) when the object goes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>  // _getpid
#endif

namespace callroll {

class ScratchFolder {
 public:
  // A new folder named `prefix` and a unique ending, in `parent`: by default
  // /tmp, or the user's temporary folder on Windows.
  explicit ScratchFolder(
      const std::string& prefix = "callroll",
      const std::filesystem::path& parent = defaultParent()) {
#ifdef _WIN32
    // No mkdtemp: a name from the process and a counter, made with a
    // create that fails when the folder exists.
    static unsigned counter = 0;
    for (int tries = 0; path_.empty() && tries < 1000; ++tries) {
      std::filesystem::path candidate =
          parent / (prefix + "-" + std::to_string(::_getpid()) + "-" +
                    std::to_string(++counter));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("create_directory");
#else
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp in " + parent.string());
    path_ = pattern;
#endif
  }
  ~ScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                        ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  static std::filesystem::path defaultParent() {
#ifdef _WIN32
    return std::filesystem::temp_directory_path();
#else
    return "/tmp";
#endif
  }

  std::filesystem::path path_;
};

// The names in `folder`, sorted; none when it cannot be listed.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end;
       !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace callroll
