#include "platform/fake/platform.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <sstream>

#include "platform/fake/own_files.h"
#include "platform/text_line_reader.h"

namespace callroll {

namespace {

std::string detailOf(const std::string& event) {
  auto colon = event.find(':');
  return colon == std::string::npos ? std::string() : event.substr(colon + 1);
}

std::string nameOf(const std::string& event) {
  return event.substr(0, event.find(':'));
}

Status fromCode(int code) { return code == 0 ? Status() : Status::Fail(code); }

}  // namespace

class FakePlatform::Files : public FileSystem {
 public:
  explicit Files(FakePlatform& fake) : fake_(fake), ownFiles_(fake) {}

  class Reader : public InputFile {
   public:
    Reader(FakePlatform& fake, std::string path, std::string data,
           FileIdentity identity)
        : fake_(fake),
          path_(std::move(path)),
          data_(std::move(data)),
          identity_(identity),
          lines_([this](char* into, std::size_t room) {
            std::size_t count = std::min(room, data_.size() - pos_);
            data_.copy(into, count, pos_);
            pos_ += count;
            return static_cast<std::ptrdiff_t>(count);
          }) {}
    bool atEnd() override { return lines_.atEnd(); }
    Status readLine(std::string* line) override {
      line->clear();
      if (int code = fake_.check("file.read", path_)) return fromCode(code);
      // Contents in memory never fail to read: the source has no error.
      return lines_.readLine(line,
                             [] { return Status::Fail(fail::kInputPastEnd); });
    }
    Status identify(FileIdentity* identity) override {
      if (closed_) return Status::Fail(fail::kBadFileNumber);
      *identity = identity_;
      return Status();
    }
    Status close() override {
      if (closed_) return Status();
      closed_ = true;
      fake_.record("file.close", path_);
      return Status();
    }

   private:
    FakePlatform& fake_;
    std::string path_;
    std::string data_;
    FileIdentity identity_;
    std::size_t pos_ = 0;  // how far the line reader has read data_
    TextLineReader lines_;
    bool closed_ = false;
  };

  class Writer : public OutputFile {
   public:
    // `condition`: what must stand at the path when the writer is closed.
    Writer(FakePlatform& fake, std::string path, bool append,
           WriteCondition condition = {})
        : fake_(fake),
          path_(std::move(path)),
          append_(append),
          condition_(condition) {}
    ~Writer() override {
      if (!done_) abandon();
    }
    Status write(std::string_view bytes) override {
      if (done_) return Status::Fail(fail::kBadFileNumber);
      if (int code = fake_.check("file.write", path_)) return fromCode(code);
      fake_.record("file.write", path_);
      if (append_) {
        fake_.files[path_].append(bytes);
        fake_.newVersion(path_);
      } else {
        pending_.append(bytes);
      }
      return Status();
    }
    Status sync() override {
      if (done_) return Status::Fail(fail::kBadFileNumber);
      if (int code = fake_.check("file.sync", path_)) {
        abandon();
        given_ = fromCode(code);
        return given_;
      }
      if (!append_) fake_.record("file.sync", path_);
      return Status();
    }
    Status close() override {
      if (done_) return given_;
      if (int code = fake_.check("file.close", path_)) {
        abandon();
        return fromCode(code);
      }
      const bool missing = !fake_.files.count(path_);
      const FileIdentity now = fake_.identityOf(path_);
      if (!condition_.isAnything() &&
          !condition_.metBy(missing, missing ? nullptr : &now)) {
        abandon();
        return Status::Fail(fail::kFileAlreadyExists);
      }
      done_ = true;
      if (!append_) {
        fake_.files[path_] = pending_;
        fake_.newVersion(path_);
      }
      fake_.record("file.close", path_);
      return Status();
    }
    void abandon() override {
      if (done_) return;
      done_ = true;
      fake_.record("file.abandon", path_);
    }

   private:
    FakePlatform& fake_;
    std::string path_;
    bool append_;
    Status given_;  // why sync gave the file up
    WriteCondition condition_;
    std::string pending_;
    bool done_ = false;
  };

  Status openRead(const std::string& path,
                  std::unique_ptr<InputFile>* file) override {
    if (int code = fake_.check("files.openRead", path)) return fromCode(code);
    auto it = fake_.files.find(path);
    if (it == fake_.files.end()) return Status::Fail(fail::kFileNotFound);
    fake_.record("files.openRead", path);
    *file = std::make_unique<Reader>(fake_, path, it->second,
                                     fake_.identityOf(path));
    return Status();
  }
  Status openWrite(const std::string& path, const WriteCondition& condition,
                   std::unique_ptr<OutputFile>* file) override {
    if (int code = fake_.check("files.openWrite", path)) return fromCode(code);
    fake_.record("files.openWrite", path);
    *file = std::make_unique<Writer>(fake_, path, false, condition);
    return Status();
  }
  Status openAppend(const std::string& path,
                    std::unique_ptr<OutputFile>* file) override {
    if (int code = fake_.check("files.openAppend", path)) return fromCode(code);
    fake_.record("files.openAppend", path);
    fake_.files[path];  // created when missing
    *file = std::make_unique<Writer>(fake_, path, true);
    return Status();
  }
  Status identify(const std::string& path, FileIdentity* identity) override {
    if (int code = fake_.check("files.identify", path)) return fromCode(code);
    if (!fake_.files.count(path)) return Status::Fail(fail::kFileNotFound);
    *identity = fake_.identityOf(path);
    return Status();
  }
  // A query: it records no event, and only a failure made for it says no.
  Status canCreateIn(const std::string& path) override {
    return fromCode(fake_.check("files.canCreateIn", path));
  }
  bool namesSameFile(const std::string& a, const std::string& b) override {
    auto named = [this](const std::string& path) {
      auto link = fake_.links.find(path);
      return link == fake_.links.end() ? path : link->second;
    };
    return !a.empty() && !b.empty() && named(a) == named(b);
  }
  Status removeStaleTemporaries(const std::string& path) override {
    if (int code = fake_.check("files.removeStaleTemporaries", path))
      return fromCode(code);
    fake_.record("files.removeStaleTemporaries", path);
    return Status();
  }

  using FileSystem::lock;
  Status lock(const std::string& path, int timeoutMs,
              std::unique_ptr<FileLock>* lock, std::string* leftOver) override {
    if (leftOver) leftOver->clear();
    if (int code = fake_.check("files.lock", path)) return fromCode(code);
    fake_.record("files.lock", path);
    if (fake_.flockRefused)
      return lockByOwnFile(ownFiles_, path + ".own",
                           fake_.elapsedMs + std::max(timeoutMs, 0), lock,
                           leftOver);
    *lock = std::make_unique<Lock>(fake_, path);
    return Status();
  }

  Status resolve(const std::string& path, std::string* target) override {
    if (int code = fake_.check("files.resolve", path)) return fromCode(code);
    auto link = fake_.links.find(path);
    *target = link == fake_.links.end() ? path : link->second;
    return Status();
  }
  Status writeNewFile(const std::string& path,
                      std::string_view contents) override {
    if (int code = fake_.check("files.writeNewFile", path))
      return fromCode(code);
    if (fake_.files.count(path)) return Status::Fail(fail::kFileAlreadyExists);
    fake_.record("files.writeNewFile", path);
    fake_.files[path] = std::string(contents);
    fake_.newVersion(path);
    return Status();
  }
  Status findFiles(const std::string& prefix,
                   std::vector<std::string>* paths) override {
    if (int code = fake_.check("files.findFiles", prefix))
      return fromCode(code);
    paths->clear();
    for (const auto& [path, contents] : fake_.files)
      if (path.starts_with(prefix)) paths->push_back(path);
    return Status();
  }
  // Every hidden file of the prefix's name: the fake has no writers that
  // still run.
  Status findOrphanedNewFiles(const std::string& prefix,
                              std::vector<std::string>* paths) override {
    if (int code = fake_.check("files.findOrphanedNewFiles", prefix))
      return fromCode(code);
    const size_t name = prefix.rfind('/') + 1;  // 0 without a folder
    const std::string hidden =
        prefix.substr(0, name) + "." + prefix.substr(name);
    paths->clear();
    for (const auto& [path, contents] : fake_.files)
      if (path.starts_with(hidden)) paths->push_back(path);
    return Status();
  }
  Status rename(const std::string& from, const std::string& to) override {
    if (int code = fake_.check("files.rename", from)) return fromCode(code);
    if (!fake_.files.count(from)) return Status::Fail(fail::kFileNotFound);
    if (fake_.files.count(to)) return Status::Fail(fail::kFileAlreadyExists);
    fake_.record("files.rename", from + ">" + to);
    fake_.files[to] = std::move(fake_.files[from]);
    fake_.files.erase(from);
    fake_.newVersion(to);
    return Status();
  }
  Status remove(const std::string& path) override {
    if (int code = fake_.check("files.remove", path)) return fromCode(code);
    if (!fake_.files.erase(path)) return Status::Fail(fail::kFileNotFound);
    fake_.record("files.remove", path);
    return Status();
  }
  std::string writerName() override { return fake_.writerName; }

  Status currentFolder(std::string* folder) override {
    if (int code = fake_.check("files.currentFolder")) return fromCode(code);
    *folder = fake_.workingFolder;
    return Status();
  }
  Status changeFolder(const std::string& folder) override {
    if (int code = fake_.check("files.changeFolder", folder))
      return fromCode(code);
    fake_.record("files.changeFolder", folder);
    // Paths as the system built for reads them (a drive on Windows).
    if (std::filesystem::path(folder).is_absolute())
      fake_.workingFolder = folder;
    else
      fake_.workingFolder += "/" + folder;
    return Status();
  }

  class Lock : public FileLock {
   public:
    Lock(FakePlatform& fake, std::string path)
        : fake_(fake), path_(std::move(path)) {}
    ~Lock() override { fake_.record("files.unlock", path_); }

   private:
    FakePlatform& fake_;
    std::string path_;
  };

 private:
  FakePlatform& fake_;
  FakeOwnFilePlace ownFiles_;
};

class FakePlatform::Line : public SerialPort {
 public:
  explicit Line(FakePlatform& fake) : fake_(fake) {}
  Status open(const std::string& descriptor) override {
    if (open_) return Status::Fail(fail::kFileAlreadyOpen);
    if (int code = fake_.check("line.open")) return fromCode(code);
    fake_.record("line.open", descriptor);
    open_ = true;
    return Status();
  }
  bool isOpen() const override { return open_; }
  Status write(std::string_view bytes) override {
    if (!open_) return Status::Fail(fail::kBadFileNumber);
    if (int code = fake_.check("line.write")) return fromCode(code);
    fake_.record("line.write", bytes);
    return Status();
  }
  Status readChar(int timeoutMs, char* ch, ReadResult* result) override {
    if (!open_) return Status::Fail(fail::kBadFileNumber);
    if (int code = fake_.check("line.read")) return fromCode(code);
    int next = kHangUp;
    if (!fake_.lineInput.empty()) {
      next = fake_.lineInput.front();
      fake_.lineInput.pop_front();
    }
    if (next == kHangUp) {
      *result = ReadResult::kHungUp;
      fake_.record("line.read", "hangup");
    } else if (next == kSilence) {
      *result = ReadResult::kTimeout;
      fake_.elapsedMs += timeoutMs;
      fake_.record("line.read", "timeout");
    } else {
      *ch = static_cast<char>(next);
      *result = ReadResult::kChar;
      fake_.record("line.read", std::string(1, *ch));
    }
    return Status();
  }
  Status close() override {
    if (!open_) return Status();
    if (int code = fake_.check("line.close")) return fromCode(code);
    open_ = false;
    fake_.record("line.close");
    return Status();
  }

 private:
  FakePlatform& fake_;
  bool open_ = false;
};

class FakePlatform::Ports : public IoPorts {
 public:
  explicit Ports(FakePlatform& fake) : fake_(fake) {}
  Status read(std::uint16_t address, std::uint8_t* value) override {
    if (int code = fake_.check("ports.read")) return fromCode(code);
    auto& values = fake_.registers[address];
    *value = values.empty() ? 0 : values.front();
    if (values.size() > 1) values.pop_front();
    fake_.record("ports.read", std::to_string(address));
    return Status();
  }
  Status write(std::uint16_t address, std::uint8_t value) override {
    if (int code = fake_.check("ports.write")) return fromCode(code);
    fake_.registers[address] = {value};
    fake_.record("ports.write",
                 std::to_string(address) + "=" + std::to_string(value));
    return Status();
  }
  bool statusFollowsLine(std::uint16_t) override {
    return fake_.statusFollowsLine;
  }

 private:
  FakePlatform& fake_;
};

class FakePlatform::Screen : public Console {
 public:
  explicit Screen(FakePlatform& fake) : fake_(fake) {}
  Status write(std::string_view bytes) override {
    return simple("console.write", bytes);
  }
  Status clear() override { return simple("console.clear"); }
  Status resetWindow() override { return simple("console.window"); }
  bool waitKey(int timeoutMs, std::string* key) override {
    if (!fake_.keys.empty() && fake_.keys.front().empty()) {
      fake_.keys.pop_front();
      fake_.elapsedMs += timeoutMs;
      fake_.record("console.key", "timeout");
      return false;
    }
    if (fake_.keys.empty()) {
      *key = "\r";
    } else {
      *key = fake_.keys.front();
      fake_.keys.pop_front();
    }
    fake_.record("console.key", *key);
    return true;
  }
  void report(std::string_view text) override {
    fake_.reports.emplace_back(text);
  }
  Status beep() override { return simple("console.beep"); }
  Status tone(int hertz, double ticks) override {
    std::ostringstream detail;
    detail << hertz << "/" << ticks;
    return simple("console.tone", detail.str());
  }
  Status openChannel() override {
    if (channel_) return Status::Fail(fail::kFileAlreadyOpen);
    Status status = simple("channel.open");
    if (status.ok()) channel_ = true;
    return status;
  }
  bool channelOpen() const override { return channel_; }
  Status channelWrite(std::string_view bytes) override {
    if (!channel_) return Status::Fail(fail::kBadFileNumber);
    return simple("channel.write", bytes);
  }
  Status closeChannel() override {
    if (!channel_) return Status();
    channel_ = false;
    return simple("channel.close");
  }

 private:
  Status simple(const std::string& op, std::string_view detail = "") {
    if (int code = fake_.check(op)) return fromCode(code);
    fake_.record(op, detail);
    return Status();
  }
  FakePlatform& fake_;
  bool channel_ = false;
};

class FakePlatform::TheClock : public Clock {
 public:
  explicit TheClock(FakePlatform& fake) : fake_(fake) {}
  Status now(ClockTime* at) override {
    if (int code = fake_.check("clock.now")) return fromCode(code);
    *at = fake_.time;
    return Status();
  }
  long long elapsedMs() override { return fake_.elapsedMs; }

 private:
  FakePlatform& fake_;
};

class FakePlatform::Env : public Environment {
 public:
  explicit Env(FakePlatform& fake) : fake_(fake) {}
  bool entry(int number, std::string* entry) override {
    if (number < 1 || number > static_cast<int>(fake_.environment.size()))
      return false;
    *entry = fake_.environment[number - 1];
    return true;
  }
  Status runCommand(const std::string& commandLine) override {
    if (int code = fake_.check("env.run")) return fromCode(code);
    fake_.record("env.run", commandLine);
    return Status();
  }

 private:
  FakePlatform& fake_;
};

FakePlatform::FakePlatform()
    : files_(std::make_unique<Files>(*this)),
      line_(std::make_unique<Line>(*this)),
      ports_(std::make_unique<Ports>(*this)),
      screen_(std::make_unique<Screen>(*this)),
      clock_(std::make_unique<TheClock>(*this)),
      env_(std::make_unique<Env>(*this)),
      platform_{*files_, *line_, *ports_, *screen_, *clock_, *env_} {}

FakePlatform::~FakePlatform() = default;

FileIdentity FakePlatform::identityOf(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) return FileIdentity{};
  const Version& version = versions_[path];
  if (version.number == 0 ||
      version.digest != std::hash<std::string>{}(it->second))
    newVersion(path);
  FileIdentity identity;
  identity.inode = versions_[path].number;
  identity.size = it->second.size();
  identity.modifiedSeconds = static_cast<std::int64_t>(identity.inode);
  if (auto stamp = fileTimes.find(path); stamp != fileTimes.end())
    identity.modifiedSeconds = stamp->second;
  return identity;
}

void FakePlatform::newVersion(const std::string& path) {
  versions_[path] =
      Version{++lastVersion_, std::hash<std::string>{}(files[path])};
}

void FakePlatform::fail(const std::string& op, int code, int from, int times) {
  failures_[op] = Failure{code, calls_[op] + from, times};
}

void FakePlatform::meanwhile(const std::string& op, int nth,
                             std::function<void()> what) {
  meanwhile_[op] = {calls_[op] + nth, std::move(what)};
}

int FakePlatform::check(const std::string& op, const std::string& path) {
  int code = 0;
  for (const std::string& key :
       {op, path.empty() ? std::string() : op + ":" + path}) {
    if (key.empty()) continue;
    int call = ++calls_[key];
    auto due = meanwhile_.find(key);
    if (due != meanwhile_.end() && due->second.first == call) {
      std::function<void()> what = std::move(due->second.second);
      meanwhile_.erase(due);
      what();
    }
    auto it = failures_.find(key);
    if (it == failures_.end()) continue;
    const Failure& f = it->second;
    if (call >= f.from && (f.times < 0 || call < f.from + f.times))
      code = f.code;
  }
  if (code == kOutOfMemory) throw std::bad_alloc();
  return code;
}

void FakePlatform::record(const std::string& name, std::string_view detail) {
  events.push_back(detail.empty() ? name : name + ":" + std::string(detail));
}

std::vector<std::string> FakePlatform::eventsNamed(
    const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (nameOf(e) == name) out.push_back(e);
  return out;
}

namespace {
std::string joined(const std::vector<std::string>& events,
                   const std::string& name) {
  std::string out;
  for (const auto& e : events)
    if (nameOf(e) == name) out += detailOf(e);
  return out;
}
}  // namespace

std::string FakePlatform::lineBytes() const {
  return joined(events, "line.write");
}
std::string FakePlatform::consoleBytes() const {
  return joined(events, "console.write");
}
std::string FakePlatform::channelBytes() const {
  return joined(events, "channel.write");
}

}  // namespace callroll
