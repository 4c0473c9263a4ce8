/*
 * Keeps lock files in FakePlatform's in-memory file map, beside a second map, made_, that
 * remembers the identity and contents of files put there by writeTemporary, link and moveAside.
 * identityAt compares the two, so a name keeps its made identity only while its contents match.
 * link and moveAside ask it first and then enter the same identity under the new name.
 */
#include "platform/fake/own_files.h"

namespace callroll {

// Far from the version numbers that FakePlatform::identityOf gives.
constexpr std::uint64_t kFirstInode = 1ULL << 40;

FileIdentity FakeOwnFilePlace::identityAt(const std::string& path) {
  auto made = made_.find(path);
  auto file = fake_.files.find(path);
  if (made != made_.end() && file != fake_.files.end() &&
      made->second.contents == file->second)
    return made->second.identity;
  // A file changed or gone since it was made loses its entry for good; putting the old contents
  // back does not restore the made identity.
  made_.erase(path);
  return fake_.identityOf(path);
}

Status FakeOwnFilePlace::writeTemporary(const std::string& path,
                                        std::string_view text,
                                        std::string* temp,
                                        FileIdentity* identity) {
  if (int code = fake_.check("files.writeNewFile", path))
    return Status::Fail(code);
  *temp = path + ".tmp." + std::to_string(lastInode_ + 1);
  FileIdentity made;
  // The increment matches the number already used in the name: from lastInode_ 0 the file ends in
  // ".tmp.1" and gets kFirstInode + 1.
  made.inode = kFirstInode + ++lastInode_;
  made.size = text.size();
  made.modifiedSeconds = fake_.fileSystemSeconds + fake_.elapsedMs / 1000;
  fake_.files[*temp] = std::string(text);
  made_[*temp] = Made{made, std::string(text)};
  *identity = made;
  return Status();
}

Status FakeOwnFilePlace::link(const std::string& from, const std::string& to) {
  if (fake_.files.count(to)) return Status::Fail(fail::kFileAlreadyExists);
  if (!fake_.files.count(from)) return Status::Fail(fail::kFileNotFound);
  const FileIdentity identity = identityAt(from);
  fake_.files[to] = fake_.files[from];
  made_[to] = Made{identity, fake_.files[to]};
  return Status();
}

Status FakeOwnFilePlace::moveAside(const std::string& path,
                                   std::string* aside) {
  if (!fake_.files.count(path)) return Status::Fail(fail::kFileNotFound);
  if (int code = fake_.check("files.rename", path)) return Status::Fail(code);
  *aside = path + ".aside." + std::to_string(++lastInode_);
  const FileIdentity identity = identityAt(path);
  fake_.files[*aside] = fake_.files[path];
  made_[*aside] = Made{identity, fake_.files[*aside]};
  fake_.files.erase(path);
  made_.erase(path);
  return Status();
}

Status FakeOwnFilePlace::look(const std::string& path, Look* look) {
  *look = Look();
  auto file = fake_.files.find(path);
  if (file == fake_.files.end()) {
    look->missing = true;
    return Status();
  }
  look->identity = identityAt(path);
  look->ownerMayRead = fake_.ownerUnreadable.count(path) == 0;
  // A refused read is still a successful look: the identity is filled in, but readable and text
  // are not.
  if (fake_.check("files.openRead", path) != 0) return Status();
  look->readable = true;
  look->text = file->second.substr(0, kOwnFileTextBytes);
  return Status();
}

Status FakeOwnFilePlace::remove(const std::string& path) {
  made_.erase(path);
  if (!fake_.files.erase(path)) return Status::Fail(fail::kFileNotFound);
  return Status();
}

}  // namespace callroll
