// The dot lock's file system and processes in the fake (FakePlatform's
// flockRefused, fake/platform.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/fake/platform.h"
#include "platform/own_file_lock.h"

namespace callroll {

// Over FakePlatform::files. A file this place made, linked or moved keeps
// one identity under every name, as an inode does, while its contents stay
// as made; any other file (one a test put there or changed) has the
// identity FakePlatform::identityOf gives it.
class FakeOwnFilePlace : public OwnFilePlace {
 public:
  explicit FakeOwnFilePlace(FakePlatform& fake) : fake_(fake) {}

  Status writeTemporary(const std::string& path, std::string_view text,
                        std::string* temp, FileIdentity* identity) override;
  Status link(const std::string& from, const std::string& to) override;
  Status moveAside(const std::string& path, std::string* aside) override;
  Status look(const std::string& path, Look* look) override;
  Status remove(const std::string& path) override;
  std::string hostName() override { return fake_.hostName; }
  long processId() override { return fake_.processId; }
  bool processGone(long pid) override {
    return fake_.goneProcesses.count(pid) != 0;
  }
  long long elapsedMs() override { return fake_.elapsedMs; }
  void sleep(long long ms) override { fake_.elapsedMs += ms; }

 private:
  struct Made {
    FileIdentity identity;
    std::string contents;
  };
  FileIdentity identityAt(const std::string& path);

  FakePlatform& fake_;
  std::map<std::string, Made> made_;
  std::uint64_t lastInode_ = 0;
};

}  // namespace callroll
