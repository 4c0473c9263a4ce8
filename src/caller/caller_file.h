// The caller's file of each kind that boards write, read into the DropInfo
// that a DOOR.SYS gives, so that the screening, the row and the line see
// one caller whatever the board wrote; and a node's folder as the caller's
// file.
//
// What each kind gives (line numbers from 1; every text as its line stands
// unless said):
//
//   field          DOOR.SYS  DOOR32.SYS        DORINFOn.DEF      CHAIN.TXT
//   port           1         from line 1 (a)   from line 4 (b)   from 21, 22
//   (c) connectRate    2         3                 5 up to a blank   21 (c)
//   dataBits       3         (none)            5, third field (d) 31
//   node           4         11                n of the name (e) (none)
//   lockedRate     5         3                 as connectRate    as connectRate
//   userName       10        7; 6 (f)          7, blank, 8 (g)   2; 3 (f)
//   callingFrom    11        (none)            9                 (none)
//   securityLevel  15        8                 11                11
//   graphicsMode   20        10 (h)            10 (h)            14 (h)
//   uploads        28        (none)            (none)            28
//   downloads      29        (none)            (none)            30
//   minutesLeft    19        9                 12                16 (i)
//   screenRows     21        (none)            (none)            10
//
//   (a) comm type 0 is "COM0:" (a local log-on), 1 and 2 are "COM1:".
//   (b) "COM0", "COM0:" and "0" are "COM0:"; "COMn" and "n" (digits) are
//       "COMn:"; anything else stays as it stands.
//   (c) a rate of "KB" is a local log-on ("COM0:", empty rate); any other is
//       the rate of a caller on port "COMn:" for a port of digits 1 to 9,
//       else on "COM1:" (boards write 0 for a telnet caller).
//   (d) "2400 BAUD,N,8,1": the rate is "2400", the data bits "8".
//   (e) DORINFO1.DEF to DORINFO9.DEF are nodes 1 to 9, DORINFO0.DEF node 10,
//       DORINFOA.DEF to DORINFOZ.DEF nodes 10 to 35 (either case).
//   (f) the handle, or with realNames the real name.
//   (g) one blank between first and last name; none when the last is empty.
//   (h) "GR" or "NG": DOOR32.SYS emulation 0 is "NG", any other number "GR";
//       DORINFOn.DEF 0 "NG", 1 and 2 "GR"; CHAIN.TXT 0 "NG", 1 "GR"; any
//       other text (blanks around it aside) gives the empty text, which
//       is shown no list. DOOR.SYS as readDropFile reads it.
//   (i) seconds, given as the whole minutes they make, rounded up ("90" is
//       "2"); a line that is no whole number gives the empty text.
//
// A field a kind does not have is the empty text. The node option replaces
// the node of every kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "caller/drop_file.h"
#include "platform/platform.h"

namespace callroll {

enum class DropFormat { kDoorSys, kDoor32, kDorinfo, kChain };

// The format a --drop-format value names: "doorsys", "door32", "dorinfo" or
// "chain", in any case. Nothing for any other text.
std::optional<DropFormat> dropFormatNamed(std::string_view name);

// The format of a file by its name (the part after the last "/" or "\"),
// compared without regard to case: DOOR.SYS, DOOR32.SYS, DORINFOn.DEF (n
// one digit or letter) and CHAIN.TXT. Nothing for any other name.
std::optional<DropFormat> dropFormatOfFile(std::string_view path);

// What the command line says about the caller's file.
struct CallerFileOptions {
  // The kind of the file whatever its name (--drop-format); in a folder,
  // the only kind looked for.
  std::optional<DropFormat> format;
  // The real name rather than the handle, where a kind has both.
  bool realNames = false;
  // The node, in place of the file's (--node).
  std::optional<std::string> node;
};

// The caller's file as read.
struct CallerFile {
  DropInfo drop;
  DropFormat format = DropFormat::kDoorSys;
  // The file read: the path given, or the file chosen in its folder.
  std::string path;
  // For a DOOR32.SYS, its comm type (0 to 2) and handle (line 2, may be -1).
  int door32Comm = 0;
  long long door32Handle = -1;
};

// Reads the caller's file at `path`, of the kind options.format names, else
// of the kind its name tells, else DOOR.SYS (readDropFile, unchanged). When
// `path` names a folder (its open fails with fail::kPathFileAccessError and
// its files can be listed), the newest caller file in it is read
// (newestCallerFile). Throws Failure with:
//   - the code of a failing open, read or close (of the folder's chosen
//     file, or the open of `path` when no file of a kind is in the folder);
//   - fail::kBadFileMode for a file that is not of its kind: a DOOR32.SYS
//     whose line 1 is no comm type 0 to 2 or whose line 2 is no whole
//     number; a DORINFOn.DEF whose line 4 is no port ("COMn", "COMn:" or
//     digits) or whose line 5 holds no comma; a CHAIN.TXT whose line 1 is
//     no whole number or that ends before line 14. A DOOR.SYS is taken as
//     it stands, as readDropFile does.
CallerFile readCallerFile(FileSystem& files, const std::string& path,
                          const CallerFileOptions& options);

// The socket a DOOR32.SYS of comm type 2 (telnet) names: its handle, when
// that is a descriptor from 0 to INT_MAX. Nothing for any other file.
std::optional<int> namedSocket(const CallerFile& caller);

// The path of the newest file of a caller file's kind (dropFormatOfFile;
// only `format` when given) among the regular files of `folder`, by
// modification time (FileSystem::identify); of files equally new, the first
// by path. Files that cannot be identified are passed over. Nothing when
// none is there. Throws Failure with the code of a folder that cannot be
// listed.
std::optional<std::string> newestCallerFile(FileSystem& files,
                                            const std::string& folder,
                                            std::optional<DropFormat> format);

}  // namespace callroll
