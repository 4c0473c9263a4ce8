// The door's command line: callroll [OPTIONS] [DROPFILE].
//
//   DROPFILE, -D FILE, --dropfile FILE
//                        this node's drop file, in place of configuration
//                        line 2
//   -c FILE, --config FILE
//                        the configuration file (default callroll.cfg in
//                        the working folder)
//   -H N, --socket N     the caller's line is the inherited TCP socket on
//                        descriptor N, for every port the drop file names
//   --stdio              the caller's line is standard input and output
//                        (POSIX only: Windows has no such line, and there
//                        the option is a usage error)
//   --door32 FILE        the caller's line as the DOOR32.SYS FILE tells it
//   --html FILE          the list also as a web page in FILE
//   --json FILE          the list also as JSON in FILE
//   --print FORMAT       the current list on standard output (text, json or
//                        html), and nothing else
//   --drop-format KIND   the drop file is of KIND (doorsys, door32, dorinfo,
//                        chain) whatever its name (caller/caller_file.h)
//   --real-names         the real name rather than the handle
//   --node N             the caller's node, 1 to 9999
//   --drop-charset CHARSET
//                        the drop file's caller texts in cp437 or utf-8
//   --line-charset CHARSET
//                        the caller's line in cp437 or utf-8
//   --rows N|auto        the caller's screen rows, to page the showing for
//   --check              what a run would do with the configuration and the
//                        caller's file, and what is wrong, on standard
//                        output, and nothing else
//   -h, --help           the usage, on standard output
//   -V, --version        the version, on standard output
//
// An option's value may follow as the next argument or be attached to it
// ("-cFILE", "--config=FILE"). "--" ends the options. With no arguments the
// run is the one the board always got.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bulletin/list_forms.h"
#include "run/run_options.h"

namespace callroll {

// Whether this system has a line over standard input and output.
#ifdef _WIN32
inline constexpr bool kHasStdioLine = false;
#else
inline constexpr bool kHasStdioLine = true;
#endif

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // For kUsageError: what is wrong, one line without a line end.
  std::string error;
  // For kRun: the options of the run (useSocketLine is left unset).
  RunOptions run;
  // For kRun: the descriptor of --socket.
  std::optional<int> socket;
  // For kRun: --stdio was given.
  bool stdio = false;
  // For kRun: --print and its form; the run is then only the printing.
  std::optional<ListForm> print;
  // For kRun: --check was given; the run is then only the check.
  bool check = false;
};

// Takes the arguments after the program's name apart. Pure: nothing is read
// or written. A usage error is an unknown option, a missing or empty value,
// a descriptor that is not a whole number from 0 to 2147483647, a second
// drop file, an option given twice, or two of --socket, --door32 and
// --stdio together, and --stdio where `stdioLine` is false; a --print
// FORMAT other than text, json and html, and --print with any option but
// --config or with a drop file (--check included); a --drop-format KIND
// other than the four, a --node that is no whole number from 1 to 9999; a
// CHARSET other than cp437 and utf-8 (in any case), rows other than "auto"
// or a whole number from kMinScreenRows to kMaxScreenRows. --stdio and
// --socket set run.lineNamed.
// The arguments are read from the left: the first --help or --version, or
// the first error, ends the reading and is the result.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             bool stdioLine = kHasStdioLine);

// The usage text of this system, ended by a line end.
std::string usageText();

// "callroll 3.0" and a line end.
std::string versionText();

}  // namespace callroll
