#include "run/check_board.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "base/failure.h"
#include "base/number.h"
#include "base/text.h"
#include "bulletin/reader.h"
#include "caller/caller_file.h"
#include "caller/caller_row.h"
#include "caller/door32_file.h"
#include "caller/drop_charset.h"
#include "caller/drop_file.h"
#include "config/settings.h"
#include "online/modem_port.h"
#include "platform/line_devices.h"
#include "run/reports.h"
#include "run/run.h"
#include "run/shared_list.h"

namespace callroll {

namespace {

// A failure's code in words, as a sysop would look for its cause.
std::string codeWords(int code) {
  switch (code) {
    case fail::kFileNotFound:
      return "no such file";
    case fail::kPathNotFound:
      return "no such folder";
    case fail::kPermissionDenied:
      return "permission denied";
    case fail::kPathFileAccessError:
      return "not a folder, or not to be opened";
    case fail::kInputPastEnd:
      return "the file ends too soon";
    case fail::kOverflow:
      return "a number too large";
    case fail::kSubscriptOutOfRange:
      return "a number out of range";
    case fail::kIllegalFunctionCall:
      return "a value that cannot be used";
    case fail::kBadFileName:
      return "a file name that cannot be used";
    case fail::kBadFileMode:
      return "not a file of that kind";
    case fail::kOutOfMemory:
      return "out of memory";
    default:
      return "failure";
  }
}

std::string failed(int code) {
  return codeWords(code) + ", code " + std::to_string(code);
}

// What a configuration that cannot be had fails with, as its lines say it.
std::string configurationWords(int code) {
  switch (code) {
    case fail::kInputPastEnd:
      return "it has fewer than sixteen lines";
    case fail::kOverflow:
      return "a number line holds a number too large";
    case fail::kSubscriptOutOfRange:
      return "line 12 is above 30, line 15 above 16, or line 6 keeps more "
             "than 32764 callers";
    case fail::kIllegalFunctionCall:
      return "line 6 keeps fewer than 1 caller, or line 9 asks for more "
             "than 100 tones";
    case fail::kBadFileName:
      return "lines 3 and 4 name one file";
    default:
      return "it cannot be read (" + failed(code) + ")";
  }
}

std::string trimmedRight(std::string_view text) {
  return std::string(withoutTrailingBlanks(text));
}

class BoardChecker {
 public:
  BoardChecker(FileSystem& files, const EnvLookup& env,
               const RunOptions& options)
      : files_(files), env_(env), options_(options) {}

  BoardCheck check() {
    if (configure() && readCaller()) {
      screen();
      describeLine();
      describeList();
    }
    finish();
    return BoardCheck{problems_.empty() ? 0 : kCheckFoundProblemStatus, text_};
  }

 private:
  void say(const std::string& line) { text_ += line + "\n"; }
  void entry(const std::string& name, const std::string& value) {
    std::string padded = "  " + name + ":";
    padded.resize(std::max<std::size_t>(padded.size() + 1, 26), ' ');
    say(padded + value);
  }
  void problem(const std::string& text) { problems_.push_back(text); }
  void warning(const std::string& text) { warnings_.push_back(text); }

  // `path` as an absolute path from the working folder, taken lexically.
  std::string placed(const std::string& path) const {
    namespace fs = std::filesystem;
    if (folder_.empty() || fs::path(path).is_absolute()) return path;
    return (fs::path(folder_) / path).lexically_normal().string();
  }

  bool configure() {
    std::string start;
    files_.currentFolder(&start);
    folder_ = start;
    const std::string shown = placed(options_.configPath);
    try {
      runFiles_ = enterConfigurationFolder(files_, options_);
    } catch (const Failure& failure) {
      say("Configuration file: " + logName(shown));
      problem("the folder of the configuration file " + logName(shown) +
              " cannot be entered (" + failed(failure.code) +
              "): a run shows the configuration box and ends");
      return false;
    }
    files_.currentFolder(&folder_);
    say("Configuration file: " + logName(placed(runFiles_.configName)));
    try {
      settings_ = loadSettings(files_, runFiles_.configName);
    } catch (const Failure& failure) {
      const std::string why =
          failure.code == fail::kFileNotFound ||
                  failure.code == fail::kPathNotFound
              ? "is not there"
              : "cannot be used: " + configurationWords(failure.code);
      problem("the configuration file " +
              logName(placed(runFiles_.configName)) + " " + why +
              ": a run shows the configuration box and ends");
      return false;
    }
    if (runFiles_.dropFilePath)
      settings_.dropFilePath = *runFiles_.dropFilePath;
    for (auto [line, text, list] :
         {std::tuple{5, &settings_.firstLevelText, &settings_.firstLevelList},
          std::tuple{16, &settings_.secondLevelText,
                     &settings_.secondLevelList}}) {
      LevelListRead read = parseLevelList(*text);
      *list = read.entries;
      if (read.failure != 0)
        warning("line " + std::to_string(line) +
                " holds a level too large to read: its list ends there");
    }
    listPath_ = listPathOf(files_, settings_.ansiBulletinPath);
    entry("ANSI bulletin", logName(placed(settings_.ansiBulletinPath)));
    entry("plain bulletin", logName(placed(settings_.plainBulletinPath)));
    entry("caller's file", logName(placed(settings_.dropFilePath)));
    if (runFiles_.door32Path)
      entry("DOOR32.SYS", logName(placed(*runFiles_.door32Path)));
    entry("lock file", logName(placed(listPath_ + std::string(kLockSuffix))));
    entry("pending files",
          logName(placed(listPath_ + std::string(kPendingInfix))) + "*");
    entry("web page (--html)",
          runFiles_.htmlPath ? logName(placed(*runFiles_.htmlPath)) : "none");
    entry("JSON (--json)",
          runFiles_.jsonPath ? logName(placed(*runFiles_.jsonPath)) : "none");
    entry("error log", logName(placed(kErrorLogName)));
    return true;
  }

  bool readCaller() {
    CallerFile caller;
    try {
      caller =
          readCallerFile(files_, settings_.dropFilePath, options_.callerFile);
    } catch (const Failure& failure) {
      say("Caller's file: not read");
      problem("the caller's file " + logName(placed(settings_.dropFilePath)) +
              " cannot be read (" + failed(failure.code) +
              "): a run shows the drop-file box and ends");
      return false;
    }
    say("Caller's file: " + callerFileKind(caller.format) + ", " +
        logName(placed(caller.path)));
    drop_ = caller.drop;
    readCallerTexts(options_.dropCharset, &drop_);
    lineNamed_ = options_.lineNamed;
    if (runFiles_.door32Path) {
      try {
        Door32Line line = readDoor32File(files_, *runFiles_.door32Path);
        if (line.comm == Door32Comm::kTelnet) {
          socket_ = line.handle;
          lineNamed_ = true;
        }
      } catch (const Failure& failure) {
        problem("the DOOR32.SYS " + logName(placed(*runFiles_.door32Path)) +
                " cannot be used (" + failed(failure.code) +
                "): a run shows the drop-file box and ends");
        return false;
      }
    }
    if (std::optional<int> socket = namedSocket(caller);
        socket && !lineNamed_) {
      socket_ = *socket;
      lineNamed_ = true;
    }
    try {
      row_ = buildCallerRow(drop_, settings_.extra1Selector,
                            settings_.extra2Selector, ClockTime{});
    } catch (const Failure& failure) {
      problem("the caller's connect rate (line 2) cannot be read (" +
              failed(failure.code) +
              "): a run shows the drop-file box and ends");
      return false;
    }
    entry("name", "\"" + trimmedRight(row_.nameCell) + "\"");
    entry("calling from", "\"" + trimmedRight(row_.fromCell) + "\"");
    entry("level", "\"" + logName(drop_.securityLevel) + "\"");
    entry("node", "\"" + logName(drop_.node) + "\"");
    entry("columns", trimmedRight(row_.extra1Header) + " \"" +
                         trimmedRight(row_.extra1Cell) + "\", " +
                         trimmedRight(row_.extra2Header) + " \"" +
                         trimmedRight(row_.extra2Cell) + "\"");
    return true;
  }

  void screen() {
    try {
      result_ = screenCaller(drop_, settings_.firstLevelList,
                             settings_.secondLevelList);
    } catch (const Failure& failure) {
      problem("the caller's level (line 15) cannot be read (" +
              failed(failure.code) +
              "): a run shows the drop-file box and ends");
      result_ = ScreenResult::kEndRun;
      return;
    }
    switch (result_) {
      case ScreenResult::kEndRun:
        say("Level lists: the level is on line 5's list: the caller is not "
            "recorded, and the run ends at once");
        break;
      case ScreenResult::kRecordOnly:
        say("Level lists: the level is on line 16's list: the caller is "
            "recorded quietly, and nothing goes to the caller's line");
        break;
      case ScreenResult::kRecordAndShow:
        say("Level lists: the level is on neither list: the caller is "
            "recorded");
        break;
    }
  }

  void describeLine() {
    if (result_ != ScreenResult::kRecordAndShow) {
      say("Line: not opened (the caller gets nothing on the line)");
      return;
    }
    ModemPort port;
    PortSource source = choosePort(drop_, &port, lineNamed_);
    if (source == PortSource::kLocal) {
      say("Line: local (line 1 says COM0:): no line is opened");
      describeShowing(", on the local screen only");
      warning(
          "line 1 says COM0: (local): this caller will not see the list; "
          "give --stdio or --socket if the board hands the door the caller's "
          "line");
      return;
    }
    if (port.baseName.empty()) {
      say("Line: line 1 says \"" + logName(drop_.port) +
          "\", which names no port");
      problem("line 1 of the caller's file says \"" + logName(drop_.port) +
              "\", not COM0: to COM4:: the line cannot be opened, and a run "
              "logs it in the error log");
      return;
    }
    if (source == PortSource::kPortFile) {
      try {
        readPortFile(files_, &port);
      } catch (const Failure& failure) {
        problem("the port-address file " +
                logName(placed(port.baseName + ".Def")) + " cannot be used (" +
                failed(failure.code) +
                "): a run shows its box and ends without showing the list");
      }
    }
    setLineParameters(drop_, settings_, &port);
    say("Line: remote, " + logName(lineDescriptor(port)) + " on " +
        lineWords(port.baseName[3] - '0'));
    describeShowing("");
  }

  void describeShowing(const std::string& where) {
    if (!settings_.showListOnline)
      say("List shown: no (line 13 does not say Y)");
    else if (listShownAfter(BulletinPass::kAnsi, settings_, drop_))
      say("List shown: yes, the ANSI bulletin (graphics mode GR)" + where);
    else if (listShownAfter(BulletinPass::kPlain, settings_, drop_))
      say("List shown: yes, the plain bulletin (graphics mode NG)" + where);
    else
      say("List shown: no (graphics mode \"" + logName(drop_.graphicsMode) +
          "\" is neither GR nor NG)");
  }

  std::string lineWords(int number) const {
    if (socket_ >= 0)
      return "the TCP socket on descriptor " + std::to_string(socket_) +
             " (from the DOOR32.SYS)";
    LineDevice device = lineDevice(env_, number);
    switch (device.kind) {
      case LineDevice::Kind::kStdio:
        return "standard input and output";
      case LineDevice::Kind::kSocket:
        return "the TCP socket on descriptor " + std::to_string(device.socket);
      case LineDevice::Kind::kSystem:
        break;
    }
    const std::string variable = "CALLROLL_COM" + std::to_string(number);
    return device.name.empty()
               ? "the system's serial port " + std::to_string(number) + " (" +
                     variable + " unset)"
               : logName(device.name) + " (from " + variable + ")";
  }

  void describeList() {
    if (result_ == ScreenResult::kEndRun) return;
    RowStore store;
    RowColour colour;
    try {
      readPreviousBulletin(files_, settings_.ansiBulletinPath,
                           callersListed(settings_.callersKept), &store,
                           &colour);
      say("Callers in the list: " + std::to_string(store.count()));
    } catch (const Failure& failure) {
      if (failure.code == fail::kFileNotFound ||
          failure.code == fail::kPathNotFound) {
        say("Callers in the list: none yet (no ANSI bulletin)");
        warning("the ANSI bulletin " +
                logName(placed(settings_.ansiBulletinPath)) +
                " is not there yet: a run makes both bulletins anew");
      } else {
        say("Callers in the list: unknown");
        warning("the ANSI bulletin " +
                logName(placed(settings_.ansiBulletinPath)) +
                " holds no list a run can read (" + failed(failure.code) +
                "): a run makes both bulletins anew, and the list starts "
                "again");
      }
    }
    std::vector<std::string> pending;
    if (files_.findFiles(listPath_ + std::string(kPendingInfix), &pending).ok())
      say("Pending files: " + std::to_string(pending.size()));
    else
      say("Pending files: unknown (the list's folder cannot be read)");
    checkWritable();
  }

  // Every file a run writes is made in its folder (a bulletin is replaced
  // through a new file beside it; the lock file and a pending file stand
  // beside the list).
  void checkWritable() {
    struct Written {
      std::string what;
      std::string path;
    };
    std::vector<Written> written = {
        {"the ANSI bulletin", settings_.ansiBulletinPath},
        {"the plain bulletin", settings_.plainBulletinPath},
        {"the list's lock file", listPath_ + std::string(kLockSuffix)},
        {"the error log", kErrorLogName}};
    if (runFiles_.htmlPath)
      written.push_back({"the web page", *runFiles_.htmlPath});
    if (runFiles_.jsonPath)
      written.push_back({"the JSON", *runFiles_.jsonPath});
    std::vector<std::string> refused;  // folders told of already
    for (const Written& file : written) {
      const std::string folder =
          std::filesystem::path(placed(file.path)).parent_path().string();
      if (std::find(refused.begin(), refused.end(), folder) != refused.end())
        continue;
      Status status = files_.canCreateIn(file.path);
      if (status.ok()) continue;
      refused.push_back(folder);
      problem("the folder of " + file.what + " " + logName(placed(file.path)) +
              " takes no new file (" + failed(status.code()) +
              "): a run logs it in the error log");
    }
    if (runFiles_.htmlPath &&
        copyRefused(files_, *runFiles_.htmlPath, settings_, nullptr))
      problem(
          "--html names a file of the run's own: a run refuses it and "
          "logs it in the error log");
    if (runFiles_.jsonPath &&
        copyRefused(files_, *runFiles_.jsonPath, settings_,
                    runFiles_.htmlPath ? &*runFiles_.htmlPath : nullptr))
      problem(
          "--json names a file of the run's own: a run refuses it and "
          "logs it in the error log");
  }

  void finish() {
    if (problems_.empty() && warnings_.empty()) {
      say("No problems found: a run would go well.");
      return;
    }
    if (!problems_.empty()) {
      say("Problems (a run would end in a box or a record):");
      for (const std::string& text : problems_) say("  - " + text);
    }
    if (!warnings_.empty()) {
      say("Warnings:");
      for (const std::string& text : warnings_) say("  - " + text);
    }
  }

  FileSystem& files_;
  const EnvLookup& env_;
  const RunOptions& options_;
  RunFiles runFiles_;
  std::string folder_;
  Settings settings_;
  DropInfo drop_;
  CallerRow row_;
  ScreenResult result_ = ScreenResult::kRecordAndShow;
  std::string listPath_;
  // Whether the command line or a DOOR32.SYS chose the line, and the
  // socket a DOOR32.SYS names.
  bool lineNamed_ = false;
  int socket_ = -1;
  std::string text_;
  std::vector<std::string> problems_;
  std::vector<std::string> warnings_;
};

}  // namespace

std::string callerFileKind(DropFormat format) {
  switch (format) {
    case DropFormat::kDoorSys:
      return "DOOR.SYS";
    case DropFormat::kDoor32:
      return "DOOR32.SYS";
    case DropFormat::kDorinfo:
      return "DORINFOn.DEF";
    case DropFormat::kChain:
      return "CHAIN.TXT";
  }
  return "DOOR.SYS";
}

// Memory that runs out (a caller's file or list of endless lines on a small
// machine) is one problem like any other.
BoardCheck checkBoard(FileSystem& files, const EnvLookup& env,
                      const RunOptions& options) {
  try {
    return BoardChecker(files, env, options).check();
  } catch (const std::bad_alloc&) {
    return BoardCheck{kCheckFoundProblemStatus,
                      "callroll: ran out of memory in the check\n"};
  }
}

}  // namespace callroll
