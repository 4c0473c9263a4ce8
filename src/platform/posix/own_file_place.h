// The dot lock's file system and processes on POSIX (own_file_lock.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/own_file_lock.h"

namespace callroll {

// Temporaries and names set aside are named as every temporary file of
// `path` is (paths.h: temporaryPrefix, the process id, six random
// characters), so that the sweep of stale temporaries clears those of a
// killed run. The temporary gets 0660 less the umask, and read access for
// its owner whatever the umask. A look opens the file
// (which on a network file system asks the server afresh), never following
// a link, never blocking; link() is tried again as rename() after a test
// that nothing stands there on a file system without hard links. The
// processes are those of this host: a process is gone when kill(pid, 0)
// says there is none. Times and sleeps are those of monotonicMs and
// sleepThrough (waits.h).
class PosixOwnFilePlace : public OwnFilePlace {
 public:
  Status writeTemporary(const std::string& path, std::string_view text,
                        std::string* temp, FileIdentity* identity) override;
  Status link(const std::string& from, const std::string& to) override;
  Status moveAside(const std::string& path, std::string* aside) override;
  Status look(const std::string& path, Look* look) override;
  Status remove(const std::string& path) override;
  std::string hostName() override;
  long processId() override;
  bool processGone(long pid) override;
  long long elapsedMs() override;
  void sleep(long long ms) override;
};

}  // namespace callroll
