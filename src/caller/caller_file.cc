/*
 * Reads a caller's drop file in one of four formats into one CallerFile. The format comes from the
 * options, else from the file name, else DOOR.SYS is assumed. DOOR.SYS goes to readDropFile; for
 * the others the first lines are read and a function per format picks fields by line number,
 * failing with kBadFileMode when the lines that mark the format do not fit. A path that cannot be
 * opened as a file is tried as a folder, and the newest drop file in it is read instead.
 */
#include "caller/caller_file.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "base/text.h"

namespace callroll {

namespace {

// The lines a kind needs: the highest line a field is taken from.
constexpr int kDoor32LinesRead = 11;
constexpr int kDorinfoLinesRead = 12;
constexpr int kChainLinesRead = 31;
// A CHAIN.TXT reaches at least its ANSI line.
constexpr int kChainLinesAtLeast = 14;
// Digits enough for any handle or number these files hold; more is no
// number of theirs.
constexpr std::size_t kMaxDigits = 10;

std::string upperCased(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because toupper is undefined for the negative values that
  // bytes above 127 have where char is signed.
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Signs, blanks and empty text all fail, so callers strip surrounding blanks first.
bool allDigits(std::string_view text) {
  return !text.empty() && text.size() <= kMaxDigits &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view nameOf(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Line `n` (from 1), or the empty text past the end.
const std::string& lineOf(const std::vector<std::string>& lines, int n) {
  // Static, because the function returns a reference that must outlive the call. `n` must be at
  // least 1, as 0 would index before the first line.
  static const std::string kNone;
  return n <= static_cast<int>(lines.size()) ? lines[n - 1] : kNone;
}

// "COMn" or "COMn:" (n digits) as "COMn:", or digits n as "COMn:".
std::optional<std::string> portNamed(std::string_view text) {
  std::string_view number = text;
  if (text.starts_with("COM")) {
    number = text.substr(3);
    if (number.ends_with(':')) number.remove_suffix(1);
  }
  // A bare "COM" leaves an empty number and is refused here.
  if (!allDigits(number)) return std::nullopt;
  // COM00 or 00 is the local port too.
  std::size_t lead = number.find_first_not_of('0');
  // Leading zeros are dropped, so "COM03" becomes "COM3:"; text of zeros only becomes "0".
  number = lead == std::string_view::npos ? "0" : number.substr(lead);
  return "COM" + std::string(number) + ":";
}

// Gives "NG" for "0", "GR" for a value listed in `colour`, and empty text for anything else, so an
// unknown value is not taken as either mode.
std::string graphicsOf(std::string_view text,
                       std::initializer_list<std::string_view> colour) {
  text = withoutBlanksAround(text);
  if (text == "0") return "NG";
  for (std::string_view c : colour)
    if (text == c) return "GR";
  return "";
}

DropInfo door32Info(const std::vector<std::string>& lines, bool realNames,
                    int* comm, long long* handle) {
  // Both numbers are checked before *comm and *handle are set, so a refused file leaves them
  // untouched.
  std::optional<long long> type = wholeNumber(lineOf(lines, 1));
  std::optional<long long> line = wholeNumber(lineOf(lines, 2));
  if (!type || *type < 0 || *type > 2 || !line)
    throwFailure(fail::kBadFileMode);
  *comm = static_cast<int>(*type);
  *handle = *line;
  DropInfo drop;
  drop.port = *type == 0 ? "COM0:" : "COM1:";
  drop.connectRate = lineOf(lines, 3);
  drop.lockedRate = drop.connectRate;
  drop.userName = lineOf(lines, realNames ? 6 : 7);
  drop.securityLevel = lineOf(lines, 8);
  // Any number but "0" counts as colour; text that is no number leaves graphicsMode as it was
  // made.
  std::string_view emulation = withoutBlanksAround(lineOf(lines, 10));
  if (emulation == "0")
    drop.graphicsMode = "NG";
  else if (allDigits(emulation))
    drop.graphicsMode = "GR";
  drop.node = lineOf(lines, 11);
  drop.minutesLeft = lineOf(lines, 9);
  return drop;
}

// The node of DORINFOn.DEF from its n.
std::string dorinfoNode(std::string_view path) {
  std::string name = upperCased(nameOf(path));
  // The length test comes first so that name[7] exists. The extension is not looked at, since the
  // options can force this format on another name.
  if (name.size() != 12 || !name.starts_with("DORINFO")) return "";
  char n = name[7];
  if (n >= '1' && n <= '9') return std::string(1, n);
  if (n == '0') return "10";
  // Letters go on after the digits: A gives 10, B gives 11 and Z gives 35. Both 0 and A therefore
  // give node 10.
  if (n >= 'A' && n <= 'Z') return std::to_string(n - 'A' + 10);
  return "";
}

DropInfo dorinfoInfo(const std::vector<std::string>& lines,
                     std::string_view path) {
  std::optional<std::string> port =
      portNamed(withoutBlanksAround(lineOf(lines, 4)));
  const std::string& logon = lineOf(lines, 5);
  if (!port || logon.find(',') == std::string::npos)
    throwFailure(fail::kBadFileMode);
  DropInfo drop;
  drop.port = *port;
  // The rate ends at the first blank or comma. A comma is known to be there, and a blank that is
  // not found gives npos, the largest value, so min then picks the comma.
  drop.connectRate =
      logon.substr(0, std::min(logon.find(' '), logon.find(',')));
  drop.lockedRate = drop.connectRate;
  // "2400 BAUD,N,8,1": the data bits are the third field.
  std::size_t parity = logon.find(',');
  std::size_t bits = logon.find(',', parity + 1);
  // In the example the commas stand at 9, 11 and 13, so one character from 12 is taken, "8".
  // Without a third comma the count is still huge and substr stops at the end of the line.
  if (bits != std::string::npos)
    drop.dataBits =
        logon.substr(bits + 1, logon.find(',', bits + 1) - bits - 1);
  const std::string& first = lineOf(lines, 7);
  const std::string& last = lineOf(lines, 8);
  drop.userName = last.empty() ? first : first + " " + last;
  drop.callingFrom = lineOf(lines, 9);
  drop.graphicsMode = graphicsOf(lineOf(lines, 10), {"1", "2"});
  drop.securityLevel = lineOf(lines, 11);
  drop.node = dorinfoNode(path);
  drop.minutesLeft = lineOf(lines, 12);
  return drop;
}

DropInfo chainInfo(const std::vector<std::string>& lines, bool realNames) {
  // The line count is tested on its own because lineOf hides a short file by giving empty text.
  if (!wholeNumber(lineOf(lines, 1)) ||
      static_cast<int>(lines.size()) < kChainLinesAtLeast)
    throwFailure(fail::kBadFileMode);
  DropInfo drop;
  drop.userName = lineOf(lines, realNames ? 3 : 2);
  drop.securityLevel = lineOf(lines, 11);
  drop.graphicsMode = graphicsOf(lineOf(lines, 14), {"1"});
  const std::string& rate = lineOf(lines, 21);
  if (withoutBlanksAround(rate) == "KB") {
    drop.port = "COM0:";
  } else {
    drop.connectRate = rate;
    // Only a single digit from 1 to 9 is kept: "2" gives "COM2:", while "0", "12" and an empty
    // line give "COM1:".
    std::string_view port = withoutBlanksAround(lineOf(lines, 22));
    // A remote caller is never on the local port, whatever number the
    // board gives a telnet caller's port.
    drop.port = port.size() == 1 && port[0] >= '1' && port[0] <= '9'
                    ? "COM" + std::string(port) + ":"
                    : "COM1:";
  }
  drop.lockedRate = drop.connectRate;
  drop.uploads = lineOf(lines, 28);
  drop.downloads = lineOf(lines, 30);
  drop.dataBits = lineOf(lines, 31);
  drop.screenRows = lineOf(lines, 10);
  // Rounded up: a caller with seconds left still has a time left.
  std::optional<long long> seconds = wholeNumber(lineOf(lines, 16));
  // 60 seconds give 119 / 60 = 1 minute, 61 give 120 / 60 = 2, and 0 stays 0. A negative or
  // unreadable number leaves minutesLeft unset.
  if (seconds && *seconds >= 0)
    drop.minutesLeft = std::to_string((*seconds + 59) / 60);
  return drop;
}

CallerFile readFileOfKind(FileSystem& files, const std::string& path,
                          const CallerFileOptions& options) {
  CallerFile caller;
  caller.path = path;
  caller.format = options.format.value_or(
      dropFormatOfFile(path).value_or(DropFormat::kDoorSys));
  switch (caller.format) {
    case DropFormat::kDoorSys:
      caller.drop = readDropFile(files, path);
      break;
    case DropFormat::kDoor32:
      caller.drop = door32Info(readFirstLines(files, path, kDoor32LinesRead),
                               options.realNames, &caller.door32Comm,
                               &caller.door32Handle);
      break;
    case DropFormat::kDorinfo:
      caller.drop =
          dorinfoInfo(readFirstLines(files, path, kDorinfoLinesRead), path);
      break;
    case DropFormat::kChain:
      caller.drop = chainInfo(readFirstLines(files, path, kChainLinesRead),
                              options.realNames);
      break;
  }
  // Done last, so that a node from the options replaces the one taken from the file or its name.
  if (options.node) caller.drop.node = *options.node;
  return caller;
}

}  // namespace

// Takes format names in either case, not file names: "door32" matches, "DOOR32.SYS" does not.
std::optional<DropFormat> dropFormatNamed(std::string_view name) {
  std::string upper = upperCased(name);
  if (upper == "DOORSYS") return DropFormat::kDoorSys;
  if (upper == "DOOR32") return DropFormat::kDoor32;
  if (upper == "DORINFO") return DropFormat::kDorinfo;
  if (upper == "CHAIN") return DropFormat::kChain;
  return std::nullopt;
}

std::optional<DropFormat> dropFormatOfFile(std::string_view path) {
  std::string name = upperCased(nameOf(path));
  if (name == "DOOR.SYS") return DropFormat::kDoorSys;
  if (name == "DOOR32.SYS") return DropFormat::kDoor32;
  if (name == "CHAIN.TXT") return DropFormat::kChain;
  if (name.size() == 12 && name.starts_with("DORINFO") &&
      name.ends_with(".DEF") &&
      std::isalnum(static_cast<unsigned char>(name[7])))
    return DropFormat::kDorinfo;
  return std::nullopt;
}

CallerFile readCallerFile(FileSystem& files, const std::string& path,
                          const CallerFileOptions& options) {
  try {
    return readFileOfKind(files, path, options);
  } catch (const Failure& failure) {
    // A folder cannot be opened as a file; one that cannot be listed
    // either is reported as the open was.
    if (failure.code != fail::kPathFileAccessError) throw;
    std::optional<std::string> newest;
    try {
      newest = newestCallerFile(files, path, options.format);
    } catch (const Failure&) {
      // Names the outer failure, because a bare throw here would pass on the listing's failure
      // instead.
      throw failure;
    }
    if (!newest) throw;
    // The found path replaces the folder's, so format and node are judged by the file's own name.
    // A failure here goes straight to the caller.
    return readFileOfKind(files, *newest, options);
  }
}

std::optional<int> namedSocket(const CallerFile& caller) {
  // The range is tested before the cast to int, which could otherwise change the handle. Handle 0
  // is accepted.
  if (caller.format != DropFormat::kDoor32 || caller.door32Comm != 2 ||
      caller.door32Handle < 0 ||
      caller.door32Handle > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(caller.door32Handle);
}

std::optional<std::string> newestCallerFile(FileSystem& files,
                                            const std::string& folder,
                                            std::optional<DropFormat> format) {
  std::string prefix = folder;
  // Without the closing slash, "drop" would also be a prefix of "drops/CHAIN.TXT".
  if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\'))
    prefix += '/';
  std::vector<std::string> paths;
  throwIfFailed(files.findFiles(prefix, &paths));
  // Sorting makes the choice between equally new files independent of the listing's order.
  std::sort(paths.begin(), paths.end());
  std::optional<std::string> newest;
  FileIdentity newestIdentity;
  for (const std::string& path : paths) {
    // Only the folder's own files: a listing by prefix also finds deeper
    // paths where a system lists them so.
    if (path.find_first_of("/\\", prefix.size()) != std::string::npos) continue;
    std::optional<DropFormat> kind = dropFormatOfFile(path);
    if (!kind || (format && *kind != *format)) continue;
    FileIdentity identity;
    // A file that cannot be identified, for instance one deleted since the listing, is passed over
    // without failing the search.
    if (!files.identify(path, &identity).ok()) continue;
    // Seconds are compared first, then nanoseconds. On equal times the file already held stays,
    // which is the one sorted first.
    if (newest &&
        std::pair(identity.modifiedSeconds, identity.modifiedNanoseconds) <=
            std::pair(newestIdentity.modifiedSeconds,
                      newestIdentity.modifiedNanoseconds))
      continue;
    newest = path;
    newestIdentity = identity;
  }
  return newest;
}

}  // namespace callroll
