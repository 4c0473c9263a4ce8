// Files of a scratch board for tests that start the program itself.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <process.h>  // _getpid
#else
#include <unistd.h>  // environ
#endif

namespace callroll {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lines of `text` that end in CR LF, and a last one without a line end
// (only a torn file has one).
inline std::vector<std::string> crLfLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    out.push_back(text.substr(start, end - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The process's environment without what steers the door (CALLROLL_*, the
// locale, COMSPEC), then LANG=C and `extra`: the environment of a run that
// sees only what the test gives it.
inline std::vector<std::string> doorEnvironment(
    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("CALLROLL_") || entry.starts_with("LC_") ||
        entry.starts_with("LANG=") || entry.starts_with("COMSPEC"))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("LANG=C");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A folder under /tmp (the user's temporary folder on Windows), removed with everything in it (folders a test made
// read-only included).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "callroll") {
#ifdef _WIN32
    // No mkdtemp: a name from the process and a counter, made with a
    // create that fails when the folder exists.
    static unsigned counter = 0;
    for (int tries = 0; path_.empty() && tries < 1000; ++tries) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(::_getpid()) + "-" +
           std::to_string(++counter));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("create_directory");
#else
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp");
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
  std::filesystem::path path_;
};

// Copies the sample board (callroll.cfg and a DOOR.SYS of a local log-on)
// into `folder`.
inline void copySampleBoard(const std::filesystem::path& folder) {
  std::filesystem::copy(std::filesystem::path(CALLROLL_SOURCE_DIR) /
                            "examples/board",
                        folder, std::filesystem::copy_options::recursive |
                                    std::filesystem::copy_options::overwrite_existing);
}

}  // namespace callroll
