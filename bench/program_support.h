// Running the door program itself for the benchmarks: a scratch board with a
// previous bulletin of a given number of rows, the program started as a board
// starts it, a pseudo-terminal that plays the caller, and a baseline program
// that does only the I/O of a run.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_folder.h"
#include "support/shown_stream.h"
#include "support/whole_file.h"

namespace callroll::bench {

inline constexpr unsigned kStatusRegister = 0x3FE;  // COM1's modem status

// Seconds on the monotonic clock.
double monotonicSeconds();

// How the caller is connected.
enum class Logon {
  kLocal,   // drop file port "COM0:"
  kRemote,  // "COM1:", a colour caller ("GR")
};

// A board folder under /tmp (removed with the object) whose ANSI bulletin is
// a previous bulletin of `rows` rows, the most the configuration keeps.
class Board {
 public:
  Board(int rows, Logon logon, bool showList);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Puts the previous bulletins back as they were before any run.
  void restore() const;
  // False when the seed run failed; error() tells why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  ScratchFolder folder_;
  std::string dir_;
  std::string error_;
};

// Hands this process's free memory back to the system, so that a child
// forked next shares (and counts in its peak, ru_maxrss) as little as can be.
void releaseFreeMemory();

// What started processes get besides their own environment: the variables
// the door reads are cleared first, then `extra` ("NAME=value") is added.
struct Start {
  std::string dir;                     // working directory
  std::vector<std::string> extra;      // environment entries
  int input = -1;                      // standard input; -1: /dev/null
  int output = -1;                     // standard output; -1: /dev/null
  bool controllingTerminal = false;    // new session, `input` its terminal
  std::vector<std::string> args = {};  // the door's arguments after its name
};

// Starts the door program (the one CALLROLL_BENCH_DOOR names, when set).
// Returns its pid, or -1.
pid_t startProgram(const Start& start);
// A file the floor writes, and its size.
struct SizedFile {
  std::string path;
  size_t size = 0;
};
// Starts the floor program (durable_floor.c): reads `previous` whole, then
// writes each of `files` anew with its size, in order; `durable` writes each
// to a new file, syncs it, renames it into place and syncs the folder.
// Returns its pid, or -1.
pid_t startBaseline(const Start& start, const std::string& previous,
                    const std::vector<SizedFile>& files, bool durable);

// Starts the door program under `strace -f -c -o countsFile`, which counts
// its system calls. Returns its pid, or -1 (also when strace is missing).
pid_t startTracedProgram(const Start& start, const std::string& countsFile);
// The total of the "calls" column of an strace -c summary; -1 when the file
// holds none.
long tracedCalls(const std::string& countsFile);

// Starts `cat path`. Returns its pid, or -1.
pid_t startCat(const Start& start, const std::string& path);

struct Ended {
  bool ended = false;          // within the time-out
  int status = 0;              // wait status
  double cpuSeconds = 0;       // user + system time of the child
  long maxRssKb = 0;           // its peak resident memory
  double endedAt = 0;          // monotonicSeconds() when the end was seen
  long voluntarySwitches = 0;  // the times it gave up the CPU to wait
};
// Waits at most timeoutMs for the child to end, blocking; kills it when it
// does not.
Ended waitEnd(pid_t pid, int timeoutMs);

// CPU seconds the running process `pid` has used so far; < 0 when unknown.
double processCpuSeconds(pid_t pid);

// A pseudo-terminal whose master side this process holds. A descriptor of
// the slave side (the keeper) is held as well until released, so that the
// line does not count as hung up before the program opens it.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && keeper_ >= 0; }
  int master() const { return master_; }
  int keeper() const { return keeper_; }
  const std::string& slave() const { return slave_; }
  void send(std::string_view bytes);
  void hangUp();
  void releaseKeeper();
  // Sets the slave side raw, as a program that owns the line would.
  void makeRaw();

  // Reads what has come, waiting at most timeoutMs; appends it to *into.
  // False when the slave side is gone (nothing more will come).
  bool read(std::string* into, int timeoutMs);
  // Reads until `text` has come after position `from` of *into; false when
  // it does not within timeoutMs or the line goes.
  bool readUntil(std::string* into, std::string_view text, size_t from,
                 int timeoutMs);

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_;
};

// Waits until the file at `path` holds `text`; false after timeoutMs.
bool waitForFileText(const std::string& path, std::string_view text,
                     int timeoutMs);

}  // namespace callroll::bench
