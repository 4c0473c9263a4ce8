// What a board can tell a run beyond its working folder: another
// configuration file, this node's drop file, and where the caller's line is.
// Without any of them a run is the one the board gets with no arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/cp437.h"
#include "caller/caller_file.h"
#include "config/settings.h"
#include "online/paging.h"
#include "platform/platform.h"

namespace callroll {

struct RunOptions {
  // The configuration file. When the path names a folder, the run makes that
  // folder its working folder before it reads anything, so that relative
  // paths in the configuration, the error log and the port-address files
  // are all taken from there.
  std::string configPath = kConfigFileName;
  // This node's drop file, in place of configuration line 2. A relative path
  // is taken from the folder the run was started in.
  std::optional<std::string> dropFilePath;
  // A DOOR32.SYS whose comm type and handle tell the caller's line
  // (caller/door32_file.h). A relative path is taken from the folder the run
  // was started in.
  std::optional<std::string> door32Path;
  // Called with the descriptor when the DOOR32.SYS names a telnet socket, so
  // that every port of the drop file opens that socket from then on. Unset,
  // such a DOOR32.SYS changes nothing.
  std::function<void(int descriptor)> useSocketLine;
  // The command line names the caller's line (--stdio, --socket): the
  // caller is on it whatever the drop file's port says (choosePort).
  bool lineNamed = false;
  // How the caller's file is read: its kind, the real name, the node.
  CallerFileOptions callerFile;
  // Where every run that writes the bulletins also writes the list as a web
  // page and as JSON (list_forms.h). A relative path is taken from the
  // folder the run was started in.
  std::optional<std::string> htmlPath;
  std::optional<std::string> jsonPath;

  // The caller's character sets and screen.
  // What the drop file's caller texts are written in
  // (caller/drop_charset.h); the store and the bulletins stay code page 437.
  Charset dropCharset = Charset::kCp437;
  // What the caller's line is sent in (online/line_text.h); the bulletins
  // and the local screen stay as they are.
  Charset lineCharset = Charset::kCp437;
  // The caller's screen the showing is paged for (online/paging.h); unset,
  // the pages of 29 and then 21 lines.
  std::optional<ScreenRows> screenRows;
};

// The files a run reads, as paths from its working folder.
struct RunFiles {
  std::string configName;
  std::optional<std::string> dropFilePath;
  std::optional<std::string> door32Path;
  std::optional<std::string> htmlPath;
  std::optional<std::string> jsonPath;
};

// When options.configPath names a folder: turns relative drop-file,
// DOOR32.SYS, page and JSON paths into absolute ones (through
// FileSystem::currentFolder), makes that folder the working folder and gives
// the configuration file's name within it. Otherwise nothing is asked of the
// platform and every path stays as given. Paths are taken apart and joined
// lexically. Throws Failure with the code of currentFolder or changeFolder.
RunFiles enterConfigurationFolder(FileSystem& files, const RunOptions& options);

}  // namespace callroll
