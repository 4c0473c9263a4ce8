// An in-memory platform for tests. Every effect is recorded, in order, in one
// event log; any operation can be made to fail on demand; keys, line input,
// register values, the clock and the environment are scripted.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace callroll {

class FakePlatform;

// Operation names used by FakePlatform::fail and in the event log:
//   files.openRead files.openWrite files.openAppend files.identify files.lock
//   (files.unlock) files.currentFolder files.changeFolder
//   files.removeStaleTemporaries files.resolve files.writeNewFile
//   files.findFiles files.findOrphanedNewFiles files.remove files.rename
//   files.canCreateIn (resolve, findFiles, findOrphanedNewFiles and
//   canCreateIn record no event; rename records "files.rename:FROM>TO")
//   file.read file.write file.abandon
//   file.sync file.close line.open line.write line.read line.close ports.read
//   ports.write console.write console.clear console.window console.beep
//   console.tone channel.open channel.write channel.close clock.now
//   env.run
// File operations can also be named with their path: "file.write:out.bul".

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();

  Platform& platform() { return platform_; }

  // --- Files -------------------------------------------------------------
  // Contents by path. Writes through openWrite land here when the file is
  // closed; appends land at once.
  std::map<std::string, std::string> files;
  // FileSystem::identify answers with a version number as the inode, new
  // for every file replaced through openWrite or appended to, and also when
  // a test has changed the contents here since the last identify, and as
  // the modification time (so a file given a version later is newer); the
  // size is that of the contents. It records no event. An open file's identify
  // answers with the identity its path had at the open; a missing file's
  // identity is all zeros, which is what a condition of no file expects.
  // The working folder that FileSystem::currentFolder reports.
  // changeFolder records "files.changeFolder:FOLDER" and makes the folder
  // (joined to this one when relative) the working folder; paths of the
  // other file operations are used as given, never resolved against it.
  std::string workingFolder = "/board";
  // Paths that name the file at another path, as a link does:
  // FileSystem::namesSameFile and FileSystem::resolve look at them (a path
  // not named here resolves to itself).
  std::map<std::string, std::string> links;
  // What FileSystem::writerName answers.
  std::string writerName = "host.1";

  // --- A file system without locks -----------------------------------------
  // When set, FileSystem::lock takes the dot lock of own_file_lock.h at the
  // lock path + ".own", over `files`, as on a file system that refuses flock:
  // its temporaries, links and looks are those of `files` (an own file that
  // a test writes there, or changes, is a file of its own), its sleeps move
  // `elapsedMs` on, an own file's look fails as "files.openRead" of its
  // path is made to fail (it is then unreadable), and its move aside as
  // "files.rename" of its path is (recording no event). An own file named in
  // `ownerUnreadable` is one whose owner may not read it (mode 000, say).
  bool flockRefused = false;
  std::set<std::string> ownerUnreadable;
  // This host and process as the dot lock names them, and the processes of
  // this host that are gone (every other one exists).
  std::string hostName = "host";
  long processId = 1;
  std::set<long> goneProcesses;
  // The file system's clock, in seconds, at elapsedMs 0: it goes on with
  // elapsedMs. Files the dot lock makes get its time; a file named in
  // `fileTimes` has that time as its modification time (every other
  // identity's time is its version number).
  long long fileSystemSeconds = 1000000;
  std::map<std::string, long long> fileTimes;

  // --- Failures ----------------------------------------------------------
  // Makes operation `op` fail with `code`, from its `from`-th call on (1 is
  // the next call) for `times` calls (-1: for ever). With kOutOfMemory the
  // operation runs out of memory instead: it throws std::bad_alloc.
  static constexpr int kOutOfMemory = -1000;
  void fail(const std::string& op, int code, int from = 1, int times = -1);
  // Runs `what` once, right before the `nth` call of `op` from now (1 is the
  // next call) does anything: another node's work, say, coming in between.
  // `op` is named as for fail; the calls `what` makes count as calls too.
  void meanwhile(const std::string& op, int nth, std::function<void()> what);

  // --- Scripted input ----------------------------------------------------
  // Local keys, one per wait. An empty entry is a wait that times out with no
  // key. With none left a wait answers "\r" at once, as the console without a
  // keyboard does.
  std::deque<std::string> keys;
  // One entry per read of the line: a character, or kHangUp, or kSilence (a
  // time-out). With none left the read reports a hang-up, so that a test can
  // never hang.
  static constexpr int kHangUp = -1;
  static constexpr int kSilence = -2;
  std::deque<int> lineInput;
  // What IoPorts::statusFollowsLine answers for every address.
  bool statusFollowsLine = false;
  // Values read from a register, one per read; the last one stays.
  std::map<std::uint16_t, std::deque<std::uint8_t>> registers;
  ClockTime time;
  // What Clock::elapsedMs reads. Every wait that times out (a kSilence of
  // the line, an empty entry of `keys`) moves it on by its time-out, as
  // that wait would have taken; nothing else moves it but a test.
  long long elapsedMs = 0;
  std::vector<std::string> environment;

  // --- What happened -----------------------------------------------------
  // Every effect in order, e.g. "console.write:text", "line.write:\r",
  // "ports.read:766", "ports.write:764=1", "line.open:COM2:2400",
  // "console.tone:3000/0.5", "files.openWrite:a.bul", "file.close:a.bul".
  std::vector<std::string> events;
  // What Console::report was given, in order: the log beside the screen,
  // kept apart from the events, whose order is the screen's and the line's.
  std::vector<std::string> reports;

  // Concatenations of what went out on each path.
  std::string lineBytes() const;     // all line.write bytes
  std::string consoleBytes() const;  // console.write bytes
  std::string channelBytes() const;  // channel.write bytes ("CON")
  // Events whose name (before the ":") is `name`.
  std::vector<std::string> eventsNamed(const std::string& name) const;

  // The identity FileSystem::identify gives `path` now.
  FileIdentity identityOf(const std::string& path);

  // Returns the code `op` fails with now (0: none) and counts the call.
  int check(const std::string& op, const std::string& path = "");
  void record(const std::string& name, std::string_view detail = "");

 private:
  struct Failure {
    int code;
    int from;
    int times;
  };
  std::map<std::string, Failure> failures_;
  std::map<std::string, int> calls_;
  // By operation: the call before which to run, and what.
  std::map<std::string, std::pair<int, std::function<void()>>> meanwhile_;

  // The version identify reports for a path, and a digest of the contents
  // it was given for, to notice contents a test changed directly.
  struct Version {
    std::uint64_t number = 0;
    size_t digest = 0;
  };
  void newVersion(const std::string& path);
  std::map<std::string, Version> versions_;
  std::uint64_t lastVersion_ = 0;

  class Files;
  class Line;
  class Ports;
  class Screen;
  class TheClock;
  class Env;
  std::unique_ptr<Files> files_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<TheClock> clock_;
  std::unique_ptr<Env> env_;
  Platform platform_;
};

}  // namespace callroll
