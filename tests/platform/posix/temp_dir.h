// A scratch folder under /tmp for tests of the POSIX services, removed with
// everything in it when the test ends.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace callroll {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/callroll-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    // Folders a test made read-only must be opened up before their files go.
    ::nftw(path_.c_str(), openUp, 16, FTW_PHYS);
    ::nftw(path_.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  static int openUp(const char* path, const struct stat* st, int type,
                    struct FTW*) {
    if (type == FTW_D) ::chmod(path, st->st_mode | S_IRWXU);
    return 0;
  }
  static int removeOne(const char* path, const struct stat*, int,
                       struct FTW*) {
    ::remove(path);
    return 0;
  }
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  if (::write(fd, bytes.data(), bytes.size()) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("short write to " + path);
  ::close(fd);
}

// The names in `folder` but "." and "..", in the folder's order.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

}  // namespace callroll
