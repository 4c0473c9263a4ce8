// Acting as another local user than the door's, for tests of what such a
// user can plant in a shared folder. Only root can; the tests skip without.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace callroll {

inline constexpr uid_t kOtherUser = 65534;  // nobody

// Runs `body` in a forked child and returns its exit code (-1 when it did
// not exit by itself).
inline int inChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a symbolic link at `link` to `target` as user `uid` (in a forked
// child that gives up root); false when that cannot be done.
inline bool linkAs(uid_t uid, const std::string& target,
                   const std::string& link) {
  return inChild([&] {
           if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 1;
           return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 2;
         }) == 0;
}

}  // namespace callroll
